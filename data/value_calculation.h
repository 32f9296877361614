// The value of a goods record (Vrednost): quantity times unit price, as the main window's
// calculation handler and the companion tool's listing both compute it.
//
// The two doubles are multiplied in extended precision (long double, 64-bit significand) and
// the product is rounded once to the nearest double, so the result can differ in the last
// place from a plain double multiplication. A product of two finite numbers that lies beyond
// the double's range raises EOverflow ("Floating point overflow"); an infinite or not-a-number
// input is no overflow and passes through the product (such values are never typed, but a
// file written elsewhere may hold them).
#pragma once

namespace velkaro {

class TFloatField;

// Kolicina times Cena; a null input has already been read as 0.
double GoodsValue(double quantity, double price);

// Assigns GoodsValue of the two fields' numbers to `value`; on EOverflow nothing is assigned.
void CalculateGoodsValue(const TFloatField& quantity, const TFloatField& price, TFloatField& value);

} // namespace velkaro
