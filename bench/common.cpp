// The same dialogue written the common way: iostreams synchronised with C
// stdio, std::endl at every line end, `std::cin >> float`, and the key wait
// as a read from the terminal device. Built against the shared libstdc++, as
// such a program usually is. For the benchmark's input it makes the same
// writes as the program.
#include <fstream>
#include <iostream>

int main() {
  float capital = 0.0F;
  float rate = 0.0F;
  std::cout << "Questo programma calcola gli interessi maturati su un capitale di partenza"
            << std::endl
            << std::endl
            << "Inserisca il capitale iniziale ";
  std::cin >> capital;
  std::cout << std::endl << "Inserisca ora il tasso di interesse ";
  std::cin >> rate;
  capital = static_cast<float>(static_cast<double>(capital) * (static_cast<double>(rate) + 100.0) /
                               100.0);
  std::cout << std::endl << "Il capitale finale ammonta a " << capital;
  for (int i = 0; i < 17; ++i) {
    std::cout << std::endl;
  }
  std::cout << "Programma fornito da Seed 4d233d8b. Premere un tasto per uscire.";
  std::ifstream keyboard("/dev/tty");
  keyboard.get();
  return 0;
}
