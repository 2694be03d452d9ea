// Known factors for the self-test, in groups by exponent range. This table holds the rows
// whose values are fixed: the start-up short list and the first and last rows of the groups.
#include "selftest/selftest_table.h"

const selftest_case selftest_cases[] = {
    // 43996961 ... 53146649, bit levels 67 ... 90
    {50804297, 67, 1777608657747ULL},
    {49635893, 67, 2822192209735ULL},
    {51375383, 69, 6940180143997ULL},
    {47644171, 70, 24735972078953ULL},
    {51038681, 71, 40470748619263ULL},
    {53076719, 73, 120985819416700ULL},
    {53123843, 74, 341136139967028ULL},
    {51612269, 90, 17856408109488433059ULL},
    // 60000011 ... 60009997
    {60000359, 26, 1ULL},
    // 3321928097 ... 3321933971
    {3321929603u, 32, 1ULL},
    {3321928703u, 90, 216815004777177520ULL},
    {3321931973u, 92, 1239904465059470560ULL},
    {3321928619u, 94, 5842180456452690237ULL},
    // 100003 ... 500957
    {100043, 17, 1ULL},
    {500953, 79, 895189023449202923ULL},
};

const int selftest_case_count = sizeof selftest_cases / sizeof selftest_cases[0];

const int selftest_short_list[9] = {1, 2, 3, 4, 5, 6, 10, 11, 12};
