#include "data/value_calculation.h"

#include "data/errors.h"
#include "data/float_field.h"

#include <cmath>

namespace velkaro {

double GoodsValue(double quantity, double price)
{
    const long double product = static_cast<long double>(quantity) * static_cast<long double>(price);
    const double value = static_cast<double>(product);
    // Only finite inputs can overflow; an infinite input gives an infinite product as it is.
    if (std::isinf(value) && std::isfinite(quantity) && std::isfinite(price))
        throw EOverflow();
    return value;
}

void CalculateGoodsValue(const TFloatField& quantity, const TFloatField& price, TFloatField& value)
{
    value.setAsFloat(GoodsValue(quantity.asFloat(), price.asFloat()));
}

} // namespace velkaro
