// The group layout and the fixed rows. The budgets follow from the cost of one factor at
// bit level b, about b * 2^b / (2p) k: every group gets what its exponent size allows within
// a whole run of about 15 minutes on two cores (see README.md for the figures).
#include "selftable/groups.h"

namespace selftable {

const std::vector<group_def> &groups() {
  static const std::vector<group_def> g = {
      // Factors from 2^67 on: out of reach of the 64-bit search, fixed rows only.
      {1, 43996961u, 53146649u, 67, 90, false, 0},
      {2, 60000011u, 60009997u, 26, 82, false, 6.0e10},
      {3, 332192857u, 332199953u, 29, 84, false, 9.0e10},
      {4, 800000011u, 800009933u, 30, 72, false, 7.5e10},
      {5, 3321928097u, 3321933971u, 32, 94, false, 1.4e11},
      // The group starts at 2^63, where one factor of a 53-59 million exponent costs about
      // 5 * 10^12 k (some six hours of one core): beyond the budget, not searched.
      {6, 53000183u, 59099087u, 63, 87, false, 0},
      {7, 100003u, 500957u, 17, 79, true, 4.5e10},
  };
  return g;
}

const std::vector<fixed_row> &fixed_rows() {
  static const std::vector<fixed_row> f = {
      {1, {50804297u, 67, 1777608657747ULL}},
      {1, {49635893u, 67, 2822192209735ULL}},
      {1, {51375383u, 69, 6940180143997ULL}},
      {1, {47644171u, 70, 24735972078953ULL}},
      {1, {51038681u, 71, 40470748619263ULL}},
      {1, {53076719u, 73, 120985819416700ULL}},
      {1, {53123843u, 74, 341136139967028ULL}},
      {1, {51612269u, 90, 17856408109488433059ULL}},
      {2, {60000359u, 26, 1ULL}},
      {5, {3321929603u, 32, 1ULL}},
      {5, {3321928703u, 90, 216815004777177520ULL}},
      {5, {3321931973u, 92, 1239904465059470560ULL}},
      {5, {3321928619u, 94, 5842180456452690237ULL}},
      {7, {100043u, 17, 1ULL}},
      {7, {500953u, 79, 895189023449202923ULL}},
  };
  return f;
}

const std::vector<table_row> &short_list() {
  static const std::vector<table_row> s = {
      {49635893u, 67, 2822192209735ULL},         {51375383u, 69, 6940180143997ULL},
      {47644171u, 70, 24735972078953ULL},        {51038681u, 71, 40470748619263ULL},
      {53076719u, 73, 120985819416700ULL},       {53123843u, 74, 341136139967028ULL},
      {3321928703u, 90, 216815004777177520ULL},  {3321931973u, 92, 1239904465059470560ULL},
      {3321928619u, 94, 5842180456452690237ULL},
  };
  return s;
}

} // namespace selftable
