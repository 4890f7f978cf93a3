// Small text helpers of the memory store: full Unicode lower-casing and the
// name forms the product generates for ids and slugs (the only forms
// accepted where a stored id or slug becomes part of a path). Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace mossvane::memory_text {

// Full Unicode lower-case mapping (root locale). Invalid UTF-8 is repaired first.
std::string to_lower_unicode(std::string_view text);

// "deploy-guide", "artifact", "q-a-2": lower-case ASCII letters and digits in
// runs joined by single hyphens.
bool is_product_slug(std::string_view slug);

// "mem_<uuid>", "art_<uuid>": a lower-case prefix, "_" and a hyphenated UUID.
bool is_product_record_id(std::string_view id);

}  // namespace mossvane::memory_text
