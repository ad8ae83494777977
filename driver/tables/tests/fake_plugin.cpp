/*
 * Answers the five codec queries from a model description held in memory. install() points the
 * Call_FT* pointers at the functions here, and each of them reads the description through g_model,
 * which is borrowed and has to outlive the queries. Category and table queries spread the caller's
 * keys into a key array, pick the entries whose keys agree with it and copy those out. Injected
 * failures are tested before any lookup, and install() clears them, so they have to be set after
 * it.
 */
#include "driver/tables/tests/fake_plugin.h"

#include <cstdlib>
#include <cstring>

#include "driver/tables/fentor_loader.h"

namespace fake_plugin {
namespace {

using dravix::fixtures::Category;
using dravix::fixtures::ModelDescription;

const ModelDescription* g_model = nullptr;
std::map<int, int> g_failures;
bool g_failTables = false;

constexpr int kKeyArraySize = 300;
constexpr int32_t kWild = -32768;

struct KeyArray {
  int32_t v[kKeyArraySize];
};

// Slot 1 starts as the category number, and a caller key with id 1 replaces it. Ids outside 0 to
// 299 are dropped, and the last of two equal ids wins. Category 20 with the key {8, 4} gives v[1]
// = 20, v[8] = 4 and -1 elsewhere.
KeyArray keyArray(int category, const tagFTCommonV* keys, short count) {
  KeyArray a;
  for (int32_t& e : a.v) e = -1;
  a.v[1] = category;
  for (int i = 0; i < count; ++i) {
    if (keys[i].id >= 0 && keys[i].id < kKeyArraySize) a.v[keys[i].id] = keys[i].value;
  }
  return a;
}

bool matches(const std::vector<int32_t>& keyIds, const std::vector<int32_t>& rowKeys, const KeyArray& a) {
  for (size_t i = 0; i < keyIds.size(); ++i) {
    // A row shorter than keyIds is padded with 0, which is compared and is no wildcard: an unset
    // slot holds -1 and does not match it.
    const int32_t k = i < rowKeys.size() ? rowKeys[i] : 0;
    if (k != kWild && k != a.v[keyIds[i]]) return false;
  }
  return true;
}

const Category* findCategory(const std::vector<Category>& list, int number) {
  for (const Category& c : list) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

int formatType(const char*, const char*) { return g_model->format_type; }

int mainInfo(const char*, const char*, InfoStringRow* texts, tagFTCommonV* values, short* nt, short* nv) {
  *nt = 0;
  *nv = 0;
  for (const auto& t : g_model->main_texts) {
    InfoStringRow& r = texts[(*nt)++];
    r.id = t.id;
    std::strncpy(r.text, t.text.c_str(), sizeof(r.text) - 1);
    r.last = t.flag;
  }
  for (const auto& v : g_model->main_values) values[(*nv)++] = {v.id, v.value, v.flag};
  return 0;
}

// Returns the number of rows written, 0 when the category exists but no row matches, or a negative
// code. The rows counter runs on across records, so matches from several records lie back to back
// in out, which the caller must size for them all.
int category(const std::vector<Category>& list, int number, tagFTCommonV* keys, void* out, short count) {
  auto failure = g_failures.find(number);
  if (failure != g_failures.end()) return failure->second;
  const Category* c = findCategory(list, number);
  if (!c) return -2009;
  const KeyArray a = keyArray(number, keys, count);
  int rows = 0;
  for (const auto& record : c->records) {
    const bool text = record.element_type >= 256;
    for (const auto& row : record.rows) {
      if (!matches(record.key_ids, row.keys, a)) continue;
      if (text) {
        InfoStringRow& r = static_cast<InfoStringRow*>(out)[rows++];
        r.id = row.id;
        std::strncpy(r.text, row.text.c_str(), sizeof(r.text) - 1);
        r.last = row.last;
      } else {
        tagFTCommonV& r = static_cast<tagFTCommonV*>(out)[rows++];
        r = {row.values.size() > 0 ? row.values[0] : 0, row.values.size() > 1 ? row.values[1] : 0,
             row.values.size() > 2 ? row.values[2] : 0};
      }
    }
  }
  return rows;
}

int categoryV(const char*, const char*, int number, tagFTCommonV* keys, void* out, short count) {
  return category(g_model->value_categories, number, keys, out, count);
}

int categoryS(const char*, const char*, int number, tagFTCommonV* keys, void* out, short count) {
  return category(g_model->text_categories, number, keys, out, count);
}

void* table(const char*, const char*, int number, tagFTCommonV* keys, short count) {
  if (g_failTables) return nullptr;
  const KeyArray a = keyArray(number, keys, count);
  for (const auto& t : g_model->binary_tables) {
    if (t.category != number) continue;
    bool ok = true;
    // Every key has to agree, so a table without keys fits any query of its category. The first
    // fitting table is returned.
    for (const auto& [id, value] : t.keys) ok &= value == kWild || a.v[id] == value;
    if (!ok) continue;
    const std::vector<uint8_t> bytes = dravix::fixtures::build_tree(dravix::fixtures::plain_form(t.tree));
    // bytes dies with this call, so the caller gets its own malloc block and has to free it.
    void* copy = std::malloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
  }
  return nullptr;
}

}  // namespace

void install(const ModelDescription* model) {
  g_model = model;
  g_failures.clear();
  g_failTables = false;
  Call_FTGetTableFormatType = formatType;
  Call_FTGetMainInfo = mainInfo;
  Call_FTGetCategoryInfoV = categoryV;
  Call_FTGetCategoryInfoS = categoryS;
  Call_FTGetTable = table;
}

void uninstall() {
  Call_FTGetTableFormatType = nullptr;
  Call_FTGetMainInfo = nullptr;
  Call_FTGetCategoryInfoV = nullptr;
  Call_FTGetCategoryInfoS = nullptr;
  Call_FTGetTable = nullptr;
  g_model = nullptr;
}

// The number alone selects the failure, so it hits value and text queries alike.
void failCategory(int number, int code) { g_failures[number] = code; }
void failTables(bool fail) { g_failTables = fail; }

}  // namespace fake_plugin
