/*
 * Runs one table file through the codec plug-in the way a driver would. The plug-in is bound once,
 * and the list of queries is built once from the fixtures' description of the model, so both stay
 * the same from input to input. QueryTable then makes the format and main-information calls and
 * walks the value, text and binary-table queries over the named file. The keys come from the model
 * and not from the file, so a damaged file is still asked for what an intact one would hold.
 */
#include "fuzz/support/codec_queries.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "dravix_codec.h"
#include "tools/fixtures/models/model_tables.h"
#include "tools/fixtures/table_writer/codec_plugin.h"

namespace dravix_fuzz {
namespace {

namespace fx = dravix::fixtures;

// The binding is loaded on the first call and never destroyed, so the reference stays valid until
// the process ends. A failed load aborts, so callers need no null check.
const fx::CodecPluginBinding& plugin() {
  static fx::CodecPluginBinding* p = [] {
    auto* b = new fx::CodecPluginBinding();
    const std::string path = LibraryDir() + "/libdravixlld595c.so";
    if (!b->load(path)) {
      std::fprintf(stderr, "dravix-fuzz: cannot load %s: %s\n", path.c_str(), dlerror());
      std::abort();
    }
    return b;
  }();
  return *p;
}

struct Query {
  int category;
  std::vector<tagFTCommonV> keys;
};

// One query per category with no keys, and one per data record with the keys of its
// first row; binary tables with their own keys.
struct Queries {
  std::vector<Query> values, texts, tables;
};

void addRecordQueries(const std::vector<fx::Category>& categories, std::vector<Query>& out) {
  for (const fx::Category& c : categories) {
    out.push_back({c.number, {}});
    for (const fx::CategoryRecord& r : c.records) {
      if (r.rows.empty() || r.key_ids.empty()) continue;
      Query q{c.number, {}};
      // Ids and key values are paired by position up to the shorter list: three ids and a row with
      // two keys give a query of two keys.
      for (size_t k = 0; k < r.key_ids.size() && k < r.rows[0].keys.size(); ++k)
        q.keys.push_back({r.key_ids[k], r.rows[0].keys[k], 1});
      out.push_back(q);
    }
  }
}

const Queries& queries() {
  static const Queries q = [] {
    Queries out;
    addRecordQueries(CodecModel().value_categories, out.values);
    addRecordQueries(CodecModel().text_categories, out.texts);
    for (const fx::BinaryTable& t : CodecModel().binary_tables) {
      Query one{t.category, {}};
      for (const auto& [id, value] : t.keys) one.keys.push_back({id, value, 1});
      out.tables.push_back(one);
    }
    // Category 14 is asked without keys in addition to whatever binary tables the model lists.
    out.tables.push_back({14, {}});
    return out;
  }();
  return q;
}

}  // namespace

const fx::ModelDescription& CodecModel() {
  static const fx::ModelDescription m = fx::table_description(*fx::find_scanner_model(0x2ac3));
  return m;
}

void QueryTable(const std::string& name) {
  const fx::CodecPluginBinding& p = plugin();
  const char* dir = ScratchDir().c_str();
  p.format(name.c_str(), dir);
  // Answer buffers exactly as large as the driver's, so that a write past them shows.
  std::vector<InfoStringRow> texts(DRAVIX_FT_TEXT_ROWS);
  std::vector<tagFTCommonV> values(DRAVIX_FT_VALUE_ROWS);
  short nt = 0, nv = 0;
  p.main_info(name.c_str(), dir, texts.data(), values.data(), &nt, &nv);
  std::vector<uint8_t> answerV(DRAVIX_FT_VALUE_ANSWER_BYTES), answerS(DRAVIX_FT_TEXT_ANSWER_BYTES);
  // Each query is copied, which gives the plug-in mutable keys and leaves the cached list as it
  // was for the next input.
  for (Query q : queries().values)
    p.category_v(name.c_str(), dir, q.category, q.keys.data(), answerV.data(), static_cast<short>(q.keys.size()));
  for (Query q : queries().texts)
    p.category_s(name.c_str(), dir, q.category, q.keys.data(), answerS.data(), static_cast<short>(q.keys.size()));
  for (Query q : queries().tables) {
    if (void* t = p.table(name.c_str(), dir, q.category, q.keys.data(), static_cast<short>(q.keys.size())))
      p.free_table(t);
  }
}

}  // namespace dravix_fuzz
