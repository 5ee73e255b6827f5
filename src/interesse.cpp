// interesse: tells what an initial capital amounts to once a percentage of
// interest is added, in Italian, at the console.

#include "amount.hpp"
#include "console_streams.hpp"
#include "key_wait.hpp"

namespace {

using interesse::OutputStream;

constexpr const char* opening_line =
    "Questo programma calcola gli interessi maturati su un capitale di partenza";
constexpr const char* capital_prompt = "Inserisca il capitale iniziale ";
constexpr const char* rate_prompt = "Inserisca ora il tasso di interesse ";
constexpr const char* result_text = "Il capitale finale ammonta a ";
constexpr const char* closing_notice =
    "Programma fornito da Seed 4d233d8b. Premere un tasto per uscire.";

// The line end that closes the result line, then sixteen empty lines.
constexpr int line_ends_after_result = 17;

void write_line_ends(OutputStream& out, int count) {
  for (int i = 0; i < count; ++i) {
    out << interesse::endl;
  }
}

}  // namespace

int main() {
  using interesse::cin;
  using interesse::cout;
  using interesse::endl;
  using interesse::final_capital;

  // An amount whose entry reads nothing stays at zero.
  float capital = 0.0F;
  float rate = 0.0F;

  cout << opening_line << endl << endl << capital_prompt;
  cin >> capital;
  cout << endl << rate_prompt;
  cin >> rate;
  capital = final_capital(capital, rate);
  cout << endl << result_text << capital;
  write_line_ends(cout, line_ends_after_result);
  cout << closing_notice;
  static_cast<void>(interesse::_getch());
  return 0;
}
