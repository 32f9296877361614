/*
 * Holds the fixed table of field type codes with their size rules, and looks a code up by linear
 * search.
 */
#include "data/storage/check/field_types.h"

namespace velkaro::storage::check {
namespace {

// Columns follow TypeRule's order: 0x01 takes 1 to 255 bytes from its size byte, while 0x17
// occupies 17 whatever its size byte.
constexpr TypeRule TypeRules[] = {
    {0x01, 'A', 0, 1, 255},  {0x02, 'D', 4, 4, 4},    {0x03, 'S', 2, 2, 2},     {0x04, 'I', 4, 4, 4},
    {0x05, '$', 8, 8, 8},    {0x06, 'N', 8, 8, 8},    {0x09, 'L', 1, 1, 1},     {0x0C, 'M', 0, 11, 250},
    {0x0D, 'B', 0, 10, 250}, {0x0E, 'F', 0, 10, 255}, {0x0F, 'O', 0, 10, 255},  {0x10, 'G', 0, 10, 255},
    {0x14, 'T', 4, 4, 4},    {0x15, '@', 8, 8, 8},    {0x16, '+', 4, 4, 4},     {0x17, '#', 17, 0, 32},
    {0x18, 'Y', 0, 1, 255},
};

} // namespace

const TypeRule* FindTypeRule(std::uint8_t code)
{
    for (const TypeRule& rule : TypeRules) {
        if (rule.code == code) {
            return &rule;
        }
    }
    return nullptr;
}

// Relies on these codes being contiguous.
bool IsBlobType(std::uint8_t code) { return code >= 0x0C && code <= 0x10; }

} // namespace velkaro::storage::check
