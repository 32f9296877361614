/*
 * Copies goods values between a GoodsRecord and the engine's record buffer, driven by the
 * GoodsFileFields table, whose entries give a field's name, its type and a pointer to the record's
 * member. The constructor resolves the names once into numbers_, which runs parallel to
 * GoodsFileFields; write and read then walk both with the same index. Both answer binding_ first,
 * so a failed binding stops them before numbers_ is used.
 */
#include "data/goods_record_codec.h"

#include <cassert>

namespace velkaro {

using storage::FieldValue;
using storage::ResultCode;
namespace Result = storage::Result;

namespace {

// Merges the lambdas into one callable, from which std::visit picks the overload for the member
// pointer held. A new alternative in GoodsRecordMember needs a lambda in both visits below, or
// they no longer compile.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};

// The engine's value of the record's member; false for a blank one (and the calculated field).
bool ValueOf(const GoodsRecord& goods, const GoodsRecordMember& member, FieldValue& value)
{
    // The caller passes the same FieldValue for field after field. Without this reset a blank
    // member would keep blank == false from the field before and be written with that field's
    // value.
    value = FieldValue{};
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](std::optional<int> GoodsRecord::*m) {
                       if ((goods.*m).has_value()) {
                           value.blank = false;
                           value.integer = *(goods.*m);
                       }
                   },
                   [&](std::optional<std::string> GoodsRecord::*m) {
                       if ((goods.*m).has_value()) {
                           value.blank = false;
                           value.text = *(goods.*m);
                       }
                   },
                   [&](std::optional<double> GoodsRecord::*m) {
                       if ((goods.*m).has_value()) {
                           value.blank = false;
                           value.number = *(goods.*m);
                       }
                   },
               },
               member);
    return !value.blank;
}

// A blank value empties the member, so a GoodsRecord used again keeps nothing from the record read
// before. A std::monostate member has no place in the record and is passed over.
void Assign(GoodsRecord& goods, const GoodsRecordMember& member, const FieldValue& value)
{
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](std::optional<int> GoodsRecord::*m) {
                       goods.*m = value.blank ? std::nullopt : std::optional<int>(value.integer);
                   },
                   [&](std::optional<std::string> GoodsRecord::*m) {
                       goods.*m = value.blank ? std::nullopt : std::optional<std::string>(value.text);
                   },
                   [&](std::optional<double> GoodsRecord::*m) {
                       goods.*m = value.blank ? std::nullopt : std::optional<double>(value.number);
                   },
               },
               member);
}

} // namespace

GoodsRecordCodec::GoodsRecordCodec(storage::Engine& engine, storage::CursorHandle cursor)
    : engine_(engine), cursor_(cursor)
{
    storage::TableDescription description;
    binding_ = engine_.describe(cursor_, description);
    if (binding_ != Result::Ok)
        return;
    for (std::size_t i = 0; i < std::size(GoodsFileFields); ++i) {
        const GoodsField& wanted = GoodsFileFields[i];
        // A number of 0 means not found yet, so the search ends at the first field of the wanted
        // name.
        for (std::size_t place = 0; place < description.fields.size() && numbers_[i] == 0; ++place) {
            if (description.fields[place].name != wanted.name)
                continue;
            if (description.fields[place].type != wanted.type) {
                binding_ = Result::InvalidFieldNumber;
                problem_ = std::string(wanted.name) + " is not of the goods type";
                return;
            }
            // Field numbers start at 1: the field at place 0 gets number 1, which keeps 0 free as
            // the mark for a missing one.
            numbers_[i] = static_cast<int>(place) + 1;
        }
        if (numbers_[i] == 0) {
            binding_ = Result::InvalidFieldNumber;
            problem_ = std::string("no field ") + wanted.name;
            return;
        }
    }
}

ResultCode GoodsRecordCodec::write(const GoodsRecord& goods, storage::RecordBuffer& record) const
{
    if (binding_ != Result::Ok)
        return binding_;
    // The loop below skips blank members and relies on their fields being blank already; without
    // this call a reused buffer would keep its old values there.
    if (const ResultCode blanked = engine_.blankRecord(cursor_, record); blanked != Result::Ok)
        return blanked;
    FieldValue value;
    for (std::size_t i = 0; i < std::size(GoodsFileFields); ++i) {
        assert(numbers_[i] > 0);
        if (!ValueOf(goods, GoodsFileFields[i].member, value))
            continue;
        if (const ResultCode put = engine_.putField(cursor_, record, numbers_[i], value); put != Result::Ok)
            return put;
    }
    return Result::Ok;
}

// Fields are assigned one by one, so after a failure at a later field `goods` already holds the
// earlier ones; its values form a whole record only on Ok.
ResultCode GoodsRecordCodec::read(const storage::RecordBuffer& record, GoodsRecord& goods) const
{
    if (binding_ != Result::Ok)
        return binding_;
    FieldValue value;
    for (std::size_t i = 0; i < std::size(GoodsFileFields); ++i) {
        assert(numbers_[i] > 0);
        value = FieldValue{};
        if (const ResultCode got = engine_.getField(cursor_, record, numbers_[i], value); got != Result::Ok)
            return got;
        Assign(goods, GoodsFileFields[i].member, value);
    }
    return Result::Ok;
}

} // namespace velkaro
