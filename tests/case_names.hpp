#pragma once

// Names for the cases of parameterised tests, the same way in every file.

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

namespace interesse::testing_support {

// A case of a parameterised test that carries its own name.
template <typename Case>
concept NamedCase = requires(const Case& named) {
  { named.name } -> std::convertible_to<std::string_view>;
};

// Names each case's test after the case's name field:
// INSTANTIATE_TEST_SUITE_P(Keys, KeyTest, ::testing::Values(...), CaseName()).
struct CaseName {
  template <NamedCase Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// Names the two cases of a test that takes a bool:
// INSTANTIATE_TEST_SUITE_P(EndedBy, EndTest, ::testing::Bool(),
//                          BoolCaseNames("Signal", "Key")).
class BoolCaseNames {
 public:
  constexpr BoolCaseNames(const char* if_true, const char* if_false)
      : if_true_(if_true), if_false_(if_false) {}
  std::string operator()(const ::testing::TestParamInfo<bool>& info) const {
    return info.param ? if_true_ : if_false_;
  }

 private:
  const char* if_true_;
  const char* if_false_;
};

// Prints a case by its name where a failure shows it, rather than as bytes.
// GoogleTest finds it by argument-dependent lookup: a file whose cases carry
// a name brings it into their namespace with `using testing_support::PrintTo;`.
template <NamedCase Case>
void PrintTo(const Case& named, std::ostream* out) {
  *out << named.name;
}

}  // namespace interesse::testing_support
