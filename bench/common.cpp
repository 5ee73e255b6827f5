// The same dialogue written the common way: iostreams synchronised with C
// stdio, std::endl at every line end, `std::cin >> float`, and the key wait
// as a read from the terminal device. Built against the shared libstdc++, as
// such a program usually is. For the benchmark's input it makes the same
// writes as the program.
#include <fstream>
#include <iostream>

#include "dialogue_text_literals.h"

int main() {
  float capital = 0.0F;
  float rate = 0.0F;
  std::cout << INTERESSE_DIALOGUE_OPENING_LINE << std::endl
            << std::endl
            << INTERESSE_DIALOGUE_CAPITAL_PROMPT;
  std::cin >> capital;
  std::cout << std::endl << INTERESSE_DIALOGUE_RATE_PROMPT;
  std::cin >> rate;
  capital = static_cast<float>(static_cast<double>(capital) * (static_cast<double>(rate) + 100.0) /
                               100.0);
  std::cout << std::endl << INTERESSE_DIALOGUE_RESULT_TEXT << capital;
  for (int i = 0; i < 17; ++i) {
    std::cout << std::endl;
  }
  std::cout << INTERESSE_DIALOGUE_CLOSING_NOTICE;
  std::ifstream keyboard("/dev/tty");
  keyboard.get();
  return 0;
}
