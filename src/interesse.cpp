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

// capital × (rate + 100) ÷ 100, each step in double, rounded once to an amount;
// a NaN (infinity times zero) shows the same on every processor.
float final_capital(float capital, float rate) {
  constexpr double one_hundred = 100.0;
  const double sum = static_cast<double>(rate) + one_hundred;
  const double product = static_cast<double>(capital) * sum;
  return interesse::with_x86_invalid_nan(interesse::to_amount(product / one_hundred));
}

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
