// The goods record codec on real table files: a record in and out of the engine's buffer with
// every field found by its name, blank values both ways, and a table it cannot bind to.
#include "data/goods_record_codec.h"
#include "support/goods_table_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velkaro::test {
namespace {

using storage::FieldType;
using storage::FieldValue;
namespace Result = storage::Result;

TEST(GoodsRecordCodecTest, WritesAndReadsEveryFieldWithBlanksKept)
{
    TempFolder folder;
    const std::vector<GoodsRecord> records = {
        {1, "Šećer kristal", "kg", 850.0, 109.99},
        {2, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {3, "", "l", 0.0, -1.5}, // an empty text is stored as a blank field
    };
    MakeGoodsTable(folder.path(), records);
    std::vector<GoodsRecord> expected = records;
    expected[2].naziv = std::nullopt;
    EXPECT_EQ(StoredGoods(folder.path()), expected);
}

TEST(GoodsRecordCodecTest, FindsEveryFieldByItsNameWhereverTheFileHasIt)
{
    TempFolder folder;
    // The goods fields in reverse order, with a field of another table between them.
    storage::TableDefinition definition = GoodsTableDefinition();
    std::reverse(definition.fields.begin(), definition.fields.end());
    definition.fields.insert(definition.fields.begin() + 2, {"Opis", FieldType::Alpha, 12});
    CreateTableFile(folder.file("Ostalo.db"), definition);

    GoodsTableFile file(folder.path(), "Ostalo.db");
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(file.codec().binding(), Result::Ok);
    EXPECT_EQ(file.codec().problem(), "");
    const GoodsRecord goods{7, "Med livadski", "kg", 12.5, 890.0};
    storage::RecordBuffer record;
    ASSERT_EQ(file.codec().write(goods, record), Result::Ok);
    // Each value is in the field of its name, wherever the file has it.
    auto fieldOf = [&](const std::string& name) {
        const auto& fields = definition.fields;
        const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.name == name; });
        FieldValue value;
        EXPECT_EQ(file.engine().getField(file.cursor(), record, int(found - fields.begin()) + 1, value), Result::Ok);
        return value;
    };
    EXPECT_EQ(fieldOf("Sifra").integer, 7);
    EXPECT_EQ(fieldOf("Naziv").text, "Med livadski");
    EXPECT_EQ(fieldOf("Cena").number, 890.0);
    EXPECT_TRUE(fieldOf("Opis").blank) << "a field the record does not hold stays blank";
    ASSERT_EQ(file.engine().insertRecord(file.cursor(), record), Result::Ok);
    EXPECT_EQ(file.records(), (std::vector<GoodsRecord>{goods}));
}

TEST(GoodsRecordCodecTest, ATableWithoutAGoodsFieldOrWithOneOfAnotherTypeLeavesItUnbound)
{
    struct Case {
        const char* name;
        void (*change)(storage::TableDefinition&);
        const char* problem;
    };
    const Case cases[] = {
        {"a field missing", [](storage::TableDefinition& d) { std::erase_if(d.fields, [](const auto& f) { return f.name == "Cena"; }); },
         "no field Cena"},
        {"a field of another type",
         [](storage::TableDefinition& d) {
             for (auto& f : d.fields) {
                 if (f.name == "Kolicina")
                     f.type = FieldType::Long;
             }
         },
         "Kolicina is not of the goods type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        storage::TableDefinition definition = GoodsTableDefinition();
        c.change(definition);
        CreateTableFile(folder.file("Robe.db"), definition);
        GoodsTableFile file(folder.path());
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(file.codec().binding(), Result::InvalidFieldNumber);
        EXPECT_EQ(file.codec().problem(), c.problem);
        storage::RecordBuffer record{1, 2, 3};
        EXPECT_EQ(file.codec().write({1, "A", "kg", 1.0, 2.0}, record), Result::InvalidFieldNumber);
        EXPECT_EQ(record, (storage::RecordBuffer{1, 2, 3})) << "untouched";
        GoodsRecord goods{5, "B"};
        EXPECT_EQ(file.codec().read(record, goods), Result::InvalidFieldNumber);
        EXPECT_EQ(goods, (GoodsRecord{5, "B"}));
    }
}

// A failure of the engine's own reaches the caller as the engine answers it.
TEST(GoodsRecordCodecTest, AnswersTheEnginesRefusal)
{
    TempFolder folder;
    MakeGoodsTable(folder.path(), {});
    GoodsTableFile file(folder.path());
    ASSERT_TRUE(file.ok());
    storage::RecordBuffer record;
    EXPECT_EQ(file.codec().write({-32768, "A"}, record), Result::ValueNotStorable);
    EXPECT_EQ(file.codec().write({1, "Ж"}, record), Result::TextNotInCodePage);
    storage::RecordBuffer tooShort(3);
    GoodsRecord goods;
    EXPECT_EQ(file.codec().read(tooShort, goods), Result::InvalidRecord);
}

} // namespace
} // namespace velkaro::test
