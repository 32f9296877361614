/*
 * Wraps a CodePage so that callers need neither its header nor its Status: a failed conversion
 * becomes plain false.
 */
#include "data/storage/text_conversion.h"

#include "data/storage/text/code_page.h"

namespace velkaro::storage {

TextConversion::TextConversion(std::uint16_t codePage) : codePage_(std::make_unique<CodePage>(codePage)) {}

// Defined here, where CodePage is complete, because unique_ptr needs the full type to delete it.
TextConversion::~TextConversion() = default;

bool TextConversion::available() const { return codePage_->available(); }

std::string TextConversion::toUtf8(std::string_view text) const { return codePage_->toUtf8(text); }

bool TextConversion::fromUtf8(std::string_view utf8, std::string& out) const { return codePage_->fromUtf8(utf8, false, out).ok(); }

bool TextConversion::canHold(char32_t character) const { return codePage_->canHold(character); }

} // namespace velkaro::storage
