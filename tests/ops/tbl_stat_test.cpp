// Statistics over values and ranges: what each of the six counts and leaves out, the results
// with no number, the population variance, minimum and maximum from the first number, counts
// past the 16-bit integers and the argument values released.
#include <gtest/gtest.h>

#include <bit>

#include "ops/vo_format.h"
#include "tbl_fixture.h"

using namespace tbl_test;

namespace {

TEST_F(TblTest, StatisticsOverValuesFramesAndRanges) {
  // The table holds А1 = 2, Б1 = "абв", А2 = 5, Б3 = 7; frame b holds 2.5, c "абв".
  for (auto& k : std::initializer_list<std::pair<const char*, Outcome>>{
           {"Колич(\"x\", 1, Ничего(), 2.5)", ok("I:2")},
           {"Колич(ПУСТО)", ok("I:1")},       // the constant is the integer 2
           {"Колич()", ok("I:0")},
           {"Колич(А1:Б3)", ok("I:3")},        // the string cell is no number
           {"Сумма(А1:Г99)", ok("N:14")},      // beyond the stored cells: nothing
           {"Сумма(tab, 1)", ok("N:15")},      // a table frame stands for its whole table
           {"Сумма(b, c, 1)", ok("N:3.5")},    // a frame stands for what it holds
           {"Сумма()", ok("N:0")},
           {"Средн(А1:Б3)", ok("N:4.66666666666667")},
           {"Средн()", ok("N:0")},
           {"Дисперс(1, 2, 3, 4)", ok("N:1.25")},  // divided by 4, not 3
           {"Дисперс(А1, А2)", ok("N:2.25")},
           {"Дисперс()", ok("N:0")},
           {"Макс(А1:Б3, 3)", ok("N:7")},
           {"Мин(А1:Б3, 3)", ok("N:2")},
           {"Макс(\"x\")", ok("N:-1.79769313486232e+307")},
           {"Мин()", ok("N:1.79769313486232e+307")},
           // Minimum and maximum start from the first number, not from a start value.
           {"Мин(1e308)", ok("N:1e+308")},
           {"Макс(-1e308)", ok("N:-1e+308")},
           {"Мин(-1e308)", ok("N:-1e+308")},
       })
    EXPECT_EQ(k.second, in_table(k.first)) << k.first;
  // No number: one tenth of the largest double, as the bit patterns give it.
  EXPECT_EQ(ok("I:1"), in_table("Мин() = 1.797693134862316e307"));
  EXPECT_EQ(std::bit_cast<double>(uint64_t{0x7FB999999999999A}), 1.797693134862316e307);
}

TEST_F(TblTest, CountsPastTheSixteenBitIntegers) {
  // 2500 number cells, given 14 times: 35000 numbers.
  for (int16_t r = 0; r < 50; r++)
    for (int16_t c = 0; c < 50; c++) number(r, c, 1);
  std::string all = "tab";
  for (int i = 1; i < 14; i++) all += ", tab";
  EXPECT_EQ(ok("N:35000"), in_table("Колич(" + all + ")"));
  EXPECT_EQ(ok("N:1"), in_table("Средн(" + all + ")"));
  EXPECT_EQ(ok("N:35000"), in_table("Сумма(" + all + ")"));
}

TEST_F(TblTest, StatisticsReleaseTheirArguments) {
  vo_format_init();  // && and Строка
  uint32_t before = used_bytes();
  EXPECT_EQ(ok("I:1"), in_table("Колич(\"a\" && \"b\", Строка(12), 3)"));
  EXPECT_EQ(ok("N:3"), in_table("Сумма(\"a\" && \"b\", 3)"));
  EXPECT_EQ(before, used_bytes());
}

}  // namespace
