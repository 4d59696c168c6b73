/*
 * Checks that key codes and their printable names convert into each other. Two tables pin single
 * cases, one for KeyName and one for ParseKeyName, and a last test runs through all 65536 codes
 * and feeds each name back to the parser. The codes from NamelessCodes are the exception there:
 * their names are shared, so the parser must refuse them. A refused text gives 0.
 */
#include "shell/keynames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace melo {
namespace {

// The extended keys are 256 plus a scan code: 272 is scan code 16, named {ALT-Q}. A code without a
// name of its own is written as its decimal number, as 307 is, right after {ALT-M} at 306. Codes 1
// to 26 are Ctrl letters except where a key such as Tab (9) claims the code.
TEST(KeyName, NamesEveryKindOfKey) {
  struct Case {
    uint16_t code;
    const char* name;
  };
  const Case cases[] = {
      {13, "{ENTER}"},          {10, "{CTRL-ENTER}"},     {27, "{ESCAPE}"},       {9, "{TAB}"},
      {8, "{BACKSPACE}"},       {331, "{LEFT}"},          {333, "{RIGHT}"},       {328, "{UP}"},
      {336, "{DOWN}"},          {327, "{HOME}"},          {335, "{END}"},         {329, "{PGUP}"},
      {337, "{PGDN}"},          {338, "{INSERT}"},        {339, "{DELETE}"},      {271, "{SHIFT-TAB}"},
      {371, "{CTRL-LEFT}"},     {372, "{CTRL-RIGHT}"},    {375, "{CTRL-HOME}"},   {373, "{CTRL-END}"},
      {388, "{CTRL-PGUP}"},     {374, "{CTRL-PGDN}"},     {315, "{F1}"},          {324, "{F10}"},
      {319, "{F5}"},            {340, "{SHIFT-F1}"},      {349, "{SHIFT-F10}"},   {350, "{CTRL-F1}"},
      {359, "{CTRL-F10}"},      {360, "{ALT-F1}"},        {369, "{ALT-F10}"},     {272, "{ALT-Q}"},
      {281, "{ALT-P}"},         {286, "{ALT-A}"},         {294, "{ALT-L}"},       {300, "{ALT-Z}"},
      {306, "{ALT-M}"},         {282, "{ALT-_}"},         {285, "{ALT-_}"},       {295, "{ALT-_}"},
      {299, "{ALT-_}"},         {376, "{ALT-1}"},         {384, "{ALT-9}"},       {385, "{ALT-0}"},
      {400, "{400}"},           {128, "{128}"},           {256, "{256}"},         {270, "{270}"},
      {307, "{307}"},           {370, "{370}"},           {386, "{386}"},         {65535, "{65535}"},
      {1, "{CTRL-A}"},          {6, "{CTRL-F}"},          {26, "{CTRL-Z}"},       {32, " "},
      {65, "A"},                {97, "a"},                {123, "{"},             {126, "~"},
      {0, "{?}"},               {28, "{?}"},              {31, "{?}"},            {127, "{?}"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyName(c.code), c.name) << c.code;
}

// Leading zeros are accepted in a plain number, as in {0400}, but not in a function key, as in
// {F01}. A number must fit 16 bits, so {65535} is read and {65536} gives 0.
TEST(ParseKeyName, ReadsNamesWithoutRegardToCaseAndRefusesWhatIsNoName) {
  struct Case {
    const char* text;
    uint16_t code;
  };
  const Case cases[] = {
      {"a", 97},           {"{", 123},          {"}", 125},          {" ", 32},         {"{enter}", 13},
      {"{Ctrl-Enter}", 10}, {"{f10}", 324},     {"{F1}", 315},       {"{ctrl-f}", 6},   {"{CTRL-F5}", 354},
      {"{alt-q}", 272},    {"{ALT-F}", 289},    {"{ALT-F2}", 361},   {"{ALT-0}", 385},  {"{ALT-5}", 380},
      {"{shift-f3}", 342}, {"{400}", 400},      {"{0400}", 400},     {"{65}", 65},      {"{65535}", 65535},
      {"", 0},             {"AB", 0},           {"ENTER", 0},        {"{ENTER", 0},     {"ENTER}", 0},
      {"{}", 0},           {"{F0}", 0},         {"{F11}", 0},        {"{F01}", 0},      {"{CTRL-}", 0},
      {"{CTRL-1}", 0},     {"{CTRL-AB}", 0},    {"{ALT-_}", 0},      {"{ALT-10}", 0},   {"{ALT-}", 0},
      {"{SHIFT-A}", 0},    {"{SHIFT-TAB}", 271}, {"{65536}", 0},     {"{99999999999}", 0}, {"{12a}", 0},
      {"{-1}", 0},         {"{?}", 0},          {"{ F1}", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseKeyName(c.text), c.code) << '"' << c.text << '"';
}

// The codes whose name stands for more than one key: "{?}", and Alt with a
// scan code that is not a letter of the keyboard rows.
std::set<uint16_t> NamelessCodes() {
  std::set<uint16_t> codes = {0, 28, 29, 30, 31, 127};
  // Adds 282 to 285 and 295 to 299, the Alt codes that KeyName writes as {ALT-_}.
  for (uint16_t scan : {26, 27, 28, 29, 39, 40, 41, 42, 43}) codes.insert(uint16_t(256 + scan));
  return codes;
}

TEST(KeyName, EveryCodeWithANameParsesBackToItself) {
  const std::set<uint16_t> nameless = NamelessCodes();
  // The counter is wider than the codes: a uint16_t would wrap from 65535 to 0 and the loop would
  // never end.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const std::string name = KeyName(uint16_t(code));
    const bool has_name = !nameless.count(uint16_t(code));
    if (has_name) {
      ASSERT_EQ(ParseKeyName(name), code) << name;
    } else {
      ASSERT_TRUE(name == "{?}" || name == "{ALT-_}") << code << " " << name;
      ASSERT_EQ(ParseKeyName(name), 0) << name;
    }
  }
}

}  // namespace
}  // namespace melo
