/*
 * Finds values in an XML text by element path and can write a copy with those values replaced. One
 * forward pass keeps the path of the open elements in a string such as cmd/ospa:Name, extends it
 * at a start tag, cuts it back at an end tag and compares it with the paths of the record's items.
 * A match stores the value's offset and length, not a copy. Writing relies on those offsets, so it
 * must follow a successful parse of the same, unchanged text.
 */
#include "driver/core/xml_path.h"

#include <cstdint>

#include "druz.h"

namespace {

// Known namespaces; the document's prefix for each is recorded while parsing.
struct NamespaceRow {
  const char* uri;
  const char* nickname;
  const char* prefix;
  int32_t prefix_length;
};

// The prefixes stay null here. PxXmlParse copies the rows into its Parser, so a prefix found in
// one document does not carry over to the next.
constexpr NamespaceRow kKnownNamespaces[] = {
    {"http://schemas.dravix.net/ns/cmd/2008/07/common/", "ospa", nullptr, 0},
    {"http://schemas.dravix.net/ns/cmd/2008/07/tolvi/", "vtl", nullptr, 0},
    {"http://schemas.dravix.net/ns/wdp/2008/01/print/", "wpjn", nullptr, 0},
};
constexpr int kNamespaceCount = sizeof(kKnownNamespaces) / sizeof(kKnownNamespaces[0]);

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An empty range counts as equal, so callers that must reject empty input have to test the length
// themselves.
bool sameBytes(const char* a, const char* b, int32_t n) {
  return n <= 0 || DRUZCompDataX(a, b, static_cast<uint32_t>(n)) == 1;
}

// State of one parse. path is an owned buffer that is replaced as the path grows and released by
// PxXmlClearPath; path_length 0 means that no root is open. The recorded prefixes in ns point into
// text.
struct Parser {
  PxXmlRecord* rec;
  const char* text;
  int32_t length;
  int32_t pos;
  char* path;
  int32_t path_length;
  NamespaceRow ns[kNamespaceCount];
};

// Index of the first occurrence of byte in [from, to), or -1.
int32_t findByte(const Parser& p, int32_t from, int32_t to, char byte) {
  if (from >= to) return -1;
  const void* hit = DRUZForwardSearchByte(p.text + from, to - from, static_cast<uint8_t>(byte));
  return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - p.text) : -1;
}

int32_t findData(const Parser& p, int32_t from, const char* pattern, int32_t m) {
  if (from >= p.length) return -1;
  const void* hit = DRUZForwardSearchData(p.text + from, p.length - from, pattern, m);
  return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - p.text) : -1;
}

// The known-namespace row whose recorded document prefix is the prefix of name.
int PxXmlIsKnownNicknameNs(const Parser& p, const char* name, int32_t length, int32_t* prefix_length) {
  // The part before the first colon is the prefix, so a name without a colon is not mapped.
  // prefix_length is written on a hit and left alone otherwise.
  const void* colon = DRUZForwardSearchByte(name, length, ':');
  if (!colon) return -1;
  const int32_t plen = static_cast<int32_t>(static_cast<const char*>(colon) - name);
  for (int i = 0; i < kNamespaceCount; ++i) {
    if (p.ns[i].prefix && p.ns[i].prefix_length == plen && sameBytes(p.ns[i].prefix, name, plen)) {
      *prefix_length = plen;
      return i;
    }
  }
  return -1;
}

void PxXmlPickupNamespace(Parser& p, const char* prefix, int32_t plen, const char* uri, int32_t ulen) {
  for (int i = 0; i < kNamespaceCount; ++i) {
    const int32_t row_len = DRUZGetLenOfString(p.ns[i].uri);
    // The document's URI may be shorter than the row's, so one without the final slash still
    // matches. A URI that fits several rows goes to the first of them.
    if (row_len < ulen || !sameBytes(p.ns[i].uri, uri, ulen)) continue;
    // The first prefix recorded for a row stays for the rest of the parse; a later declaration of
    // the same namespace changes nothing.
    if (!p.ns[i].prefix) {
      p.ns[i].prefix = prefix;
      p.ns[i].prefix_length = plen;
    }
    return;
  }
}

void PxXmlClearPath(Parser& p) {
  DRUZDisposePTRX(p.path);
  p.path = nullptr;
  p.path_length = 0;
}

// Appends separator and name (with a known prefix replaced by its nickname).
int32_t PxXmlAddPath(Parser& p, const char* separator, const char* name, int32_t length) {
  // The root has no parent to extend, so the separator is dropped and the name itself becomes the
  // path.
  if (p.path_length == 0) {
    if (length < 3 || !sameBytes(name, "cmd", 3)) return kPxBadRoot;
    char* path = static_cast<char*>(DRUZNewPTRX(static_cast<uint32_t>(length) + 1));
    if (!path) return kPxNoMemory;
    DRUZCopyDataX(name, path, static_cast<uint32_t>(length));
    PxXmlClearPath(p);
    p.path = path;
    p.path_length = length;
    return kPxOk;
  }
  const char* nickname = nullptr;
  int32_t nick_len = 0, plen = 0;
  int row = PxXmlIsKnownNicknameNs(p, name, length, &plen);
  // The colon stays with the name. With prefix a recorded for ospa, a:JobId becomes ospa plus
  // :JobId, and a path of cmd grows to cmd/ospa:JobId, 3 + 1 + 4 + 6 = 14 bytes.
  if (row >= 0) {
    nickname = p.ns[row].nickname;
    nick_len = DRUZGetLenOfString(nickname);
    name += plen;
    length -= plen;
  }
  const int32_t sep_len = DRUZGetLenOfString(separator);
  const int64_t total = int64_t{p.path_length} + sep_len + nick_len + length;
  // The sum is taken in 64 bits, and the limit leaves room for the extra byte allocated below.
  if (total > INT32_MAX - 1) return kPxNoMemory;
  // The new path is built before the old one is released, so a failed allocation leaves p.path
  // intact for PxXmlParse to clear.
  char* path = static_cast<char*>(DRUZNewPTRX(static_cast<uint32_t>(total) + 1));
  if (!path) return kPxNoMemory;
  char* out = path;
  DRUZCopyDataX(p.path, out, static_cast<uint32_t>(p.path_length));
  out += p.path_length;
  DRUZCopyDataX(separator, out, static_cast<uint32_t>(sep_len));
  out += sep_len;
  if (nick_len) DRUZCopyDataX(nickname, out, static_cast<uint32_t>(nick_len));
  out += nick_len;
  if (length > 0) DRUZCopyDataX(name, out, static_cast<uint32_t>(length));
  PxXmlClearPath(p);
  p.path = path;
  p.path_length = static_cast<int32_t>(total);
  return kPxOk;
}

// True when component (of clen bytes) names the element name: the mapped name, then
// the end of the component or a blank before its attribute.
bool componentNames(const Parser& p, const char* component, int32_t clen, const char* name, int32_t length) {
  int32_t plen = 0;
  int row = PxXmlIsKnownNicknameNs(p, name, length, &plen);
  if (row >= 0) {
    const char* nick = p.ns[row].nickname;
    const int32_t nlen = DRUZGetLenOfString(nick);
    if (clen < nlen || !sameBytes(component, nick, nlen)) return false;
    component += nlen;
    clen -= nlen;
    name += plen;
    length -= plen;
  }
  if (clen < length || !sameBytes(component, name, length)) return false;
  // The component may carry an attribute that the end tag does not repeat: for the name Size, the
  // component Size unit="mm" matches because a blank follows the fourth byte, while Sizes does
  // not.
  return clen == length || isBlank(component[length]);
}

int32_t PxXmlRemovePath(Parser& p, const char* name, int32_t length) {
  if (!p.path || p.path_length == 0) return kPxEndTagMismatch;
  const void* slash = DRUZReverseSearchByte(p.path, p.path_length, '/');
  // Without a slash the root alone is open. Its end tag must be exactly cmd, and kPxDocumentEnd
  // then makes PxXmlParse stop, so text after the root is not read.
  if (!slash) {
    if (length != 3 || !sameBytes(name, "cmd", 3) || !componentNames(p, p.path, p.path_length, name, length)) {
      return kPxBadRoot;
    }
    PxXmlClearPath(p);
    return kPxDocumentEnd;
  }
  const int32_t cut = static_cast<int32_t>(static_cast<const char*>(slash) - p.path);
  if (!componentNames(p, p.path + cut + 1, p.path_length - cut - 1, name, length)) return kPxEndTagMismatch;
  p.path[cut] = '\0';
  p.path_length = cut;
  return kPxOk;
}

bool pathIsCurrent(const Parser& p, const PxXmlItem& item) {
  return item.path_length == p.path_length && sameBytes(item.path, p.path, p.path_length);
}

// Offers one value, from text, CDATA or an attribute, to the items. At most one item takes it, the
// first with this path that is not found yet, so two items with the same path receive the first
// and the second value in document order.
int32_t PxXmlChkRequestPrm(Parser& p, int32_t offset, int32_t length) {
  bool assigned = false;
  for (int32_t i = 0; i < p.rec->item_count; ++i) {
    PxXmlItem& item = p.rec->items[i];
    // A missing path fails the whole parse as soon as a value is offered, whereas
    // PxXmlChkTargetPathOnly just passes over such an item.
    if (!item.path || item.path_length <= 0) {
      item.state = kPxItemNoPath;
      return kPxItemWithoutPath;
    }
    if (item.state == kPxItemFound) continue;
    if (item.path_length != p.path_length) {
      // An item seen as empty keeps that state and its position, which PxXmlWrite needs to insert
      // a replacement. A later value at its path can still turn it into a found item.
      if (item.state != kPxItemEmptyContent && item.state != kPxItemEmptyElement) item.state = kPxItemNotMatched;
      continue;
    }
    if (!assigned && pathIsCurrent(p, item)) {
      item.value_offset = offset;
      item.value_length = length;
      item.state = kPxItemFound;
      assigned = true;
    }
  }
  return kPxOk;
}

// Marks the first matching item as present without a value. position is where PxXmlWrite inserts:
// the '<' of the end tag for empty content, the '>' of the tag itself for an empty element. An
// item that already has its value is passed over, so closing a filled element does not disturb it.
void PxXmlChkTargetPathOnly(Parser& p, int32_t position, bool empty) {
  for (int32_t i = 0; i < p.rec->item_count; ++i) {
    PxXmlItem& item = p.rec->items[i];
    if (!item.path || item.path_length <= 0 || item.state == kPxItemFound || item.state == kPxItemEmptyContent ||
        item.state == kPxItemEmptyElement) {
      continue;
    }
    if (pathIsCurrent(p, item)) {
      item.state = empty ? kPxItemEmptyElement : kPxItemEmptyContent;
      item.value_offset = position;
      item.value_length = 0;
      return;
    }
  }
}

// Attributes in [from, to): namespace declarations are recorded, and the first
// ordinary attribute joins the path.
int32_t PxXmlExtractAttribute(Parser& p, int32_t from, int32_t to) {
  int32_t i = from;
  for (;;) {
    while (i < to && isBlank(p.text[i])) ++i;
    if (i >= to) return kPxOk;
    const int32_t name_start = i;
    while (i < to && p.text[i] != '=' && !isBlank(p.text[i])) ++i;
    const int32_t name_end = i;
    while (i < to && isBlank(p.text[i])) ++i;
    if (i >= to || p.text[i] != '=') {
      if (name_end - name_start == 6 && sameBytes(p.text + name_start, "xmlns:", 6)) return kPxNamespaceWithoutPrefix;
      return kPxBadAttribute;
    }
    ++i;
    while (i < to && isBlank(p.text[i])) ++i;
    if (i >= to) return kPxBadAttribute;
    // The value with its quotes is [open, value_end); an unquoted value (a device
    // writing servicetype=scan) runs to the next blank and never equals a quoted one.
    const int32_t open = i;
    int32_t value_end = 0;
    if (p.text[i] == '"') {
      const int32_t close = findByte(p, open + 1, to, '"');
      if (close < 0) return kPxBadAttribute;
      // A closing quote must be followed by a blank or the end of the tag, so a="1"b="2" is
      // rejected.
      if (close + 1 < to && !isBlank(p.text[close + 1])) return kPxBadAttribute;
      value_end = close + 1;
    } else {
      value_end = i;
      while (value_end < to && !isBlank(p.text[value_end]) && p.text[value_end] != '"') ++value_end;
      if (value_end < to && p.text[value_end] == '"') return kPxBadAttribute;
    }
    i = value_end;
    const bool quoted = p.text[open] == '"';
    const int32_t value_begin = quoted ? open + 1 : open;
    // Both quotes lie inside the range, hence the 2: open 10 and value_end 16 leave the 4
    // characters at 11 to 14.
    const int32_t value_len = quoted ? value_end - open - 2 : value_end - open;

    const char* name = p.text + name_start;
    const int32_t name_len = name_end - name_start;
    if (name_len >= 6 && sameBytes(name, "xmlns:", 6)) {
      if (name_len == 6) return kPxNamespaceWithoutPrefix;
      if (value_len <= 0) return kPxBadAttribute;  // an empty URI would match every row
      PxXmlPickupNamespace(p, name + 6, name_len - 6, p.text + value_begin, value_len);
      continue;
    }
    // A default namespace has no prefix to record.
    if (name_len == 5 && sameBytes(name, "xmlns", 5)) continue;

    int32_t r = PxXmlAddPath(p, " ", name, name_len);
    if (r) return r;
    // The path now ends in the attribute name, as in cmd/Size unit. The value is offered with its
    // quotes, 4 bytes for "mm", so a replacement for a quoted attribute has to bring its own
    // quotes.
    r = PxXmlChkRequestPrm(p, open, value_end - open);
    if (r) return r;
    // The value joins the path too, so text inside this element is found under cmd/Size unit="mm".
    // Returning here leaves attributes after the first ordinary one unread, namespace declarations
    // included.
    return PxXmlAddPath(p, "=", p.text + open, value_end - open);
  }
}

// Start tag in [begin, gt) with gt the index of its '>'.
int32_t PxXmlPrsStartElement(Parser& p, int32_t begin, int32_t gt) {
  // For an empty tag named ab at offset 0, begin is 1 and gt is 4; the slash at 3 marks it as
  // empty and becomes end, which keeps it out of the name.
  const bool empty = gt - 1 >= begin && p.text[gt - 1] == '/';
  const int32_t end = empty ? gt - 1 : gt;
  int32_t name_end = begin;
  while (name_end < end && !isBlank(p.text[name_end])) ++name_end;
  const char* name = p.text + begin;
  const int32_t name_len = name_end - begin;
  int32_t r = PxXmlAddPath(p, "/", name, name_len);
  if (r) return r;
  if (name_end < end) {
    r = PxXmlExtractAttribute(p, name_end, end);
    if (r) return r;
  }
  // No end tag will follow, so the item check and the path removal happen here.
  if (empty) {
    PxXmlChkTargetPathOnly(p, gt, true);
    return PxXmlRemovePath(p, name, name_len);
  }
  return kPxOk;
}

int32_t PxXmlPrsEndElement(Parser& p, int32_t lt, int32_t gt) {
  int32_t begin = lt + 2, end = gt;
  while (end > begin && isBlank(p.text[end - 1])) --end;
  // This must come before the removal, while the path still names the closing element.
  PxXmlChkTargetPathOnly(p, lt, false);
  return PxXmlRemovePath(p, p.text + begin, end - begin);
}

// PxXmlParse has skipped leading blanks and trailing ones are cut here, so the value is trimmed on
// both sides and at least one byte long.
int32_t PxXmlPrsParameter(Parser& p) {
  const int32_t lt = findByte(p, p.pos, p.length, '<');
  if (lt < 0) return kPxUnclosedMarkup;
  int32_t end = lt;
  while (end > p.pos && isBlank(p.text[end - 1])) --end;
  int32_t r = PxXmlChkRequestPrm(p, p.pos, end - p.pos);
  // Stays on the '<' so that the next round of PxXmlParse handles the tag.
  p.pos = lt;
  return r;
}

int32_t PxXmlCheckElement(Parser& p) {
  const int32_t at = p.pos;
  if (at + 1 >= p.length) return kPxTooShort;
  const char next = p.text[at + 1];
  if (next == '?') {
    const int32_t gt = findByte(p, at + 2, p.length, '>');
    if (gt < 0) return kPxUnclosedMarkup;
    p.pos = gt + 1;
    return kPxOk;
  }
  if (next == '!') {
    const int32_t left = p.length - at;
    if (left < 3 || p.text[at + 2] == '>') return kPxTooShort;
    // CDATA content is taken as it stands, blanks included. The offsets 9 and 3 are the lengths of
    // its opening and closing markers.
    if (left > 9 && sameBytes(p.text + at, "<![CDATA[", 9)) {
      const int32_t end = findData(p, at + 9, "]]>", 3);
      if (end < 0) return kPxUnclosedMarkup;
      int32_t r = PxXmlChkRequestPrm(p, at + 9, end - at - 9);
      p.pos = end + 3;
      return r;
    }
    const int32_t gt = findByte(p, at + 2, p.length, '>');
    if (gt < 0) return kPxUnclosedMarkup;
    p.pos = gt + 1;
    return kPxOk;
  }
  if (next == '/') {
    const int32_t gt = findByte(p, at + 2, p.length, '>');
    if (gt < 0) return kPxUnclosedMarkup;
    p.pos = gt + 1;
    return PxXmlPrsEndElement(p, at, gt);
  }
  if (isLetter(next)) {
    const int32_t gt = findByte(p, at + 1, p.length, '>');
    if (gt < 0) return kPxUnclosedMarkup;
    p.pos = gt + 1;
    return PxXmlPrsStartElement(p, at + 1, gt);
  }
  return kPxBadElementName;
}

bool recordUsable(const PxXmlRecord* rec) {
  return rec && rec->item_count >= 0 && (rec->item_count == 0 || rec->items);
}

// Does item take part in writing: it has a replacement and a place for it.
bool writable(const PxXmlItem& item) {
  if (!item.replacement || item.replacement_length < 0) return false;
  // A found item of length 0, as an empty CDATA section gives, is not written.
  return (item.state == kPxItemFound && item.value_length > 0) || item.state == kPxItemEmptyContent ||
         item.state == kPxItemEmptyElement;
}

// Finds the element name of the empty-element tag whose '>' is at gt.
bool PxXmlCheckEmptyTagSpec(const PxXmlRecord* rec, int32_t gt, int32_t* name_begin, int32_t* name_length) {
  // PxXmlWrite passes the offset stored for an empty element, so the bytes around it are checked
  // before the name is searched backwards from there.
  if (gt < 2 || gt >= rec->text_length || rec->text[gt] != '>' || rec->text[gt - 1] != '/') return false;
  const void* lt = DRUZReverseSearchByte(rec->text, gt, '<');
  if (!lt) return false;
  int32_t begin = static_cast<int32_t>(static_cast<const char*>(lt) - rec->text) + 1;
  int32_t end = begin;
  while (end < gt - 1 && !isBlank(rec->text[end])) ++end;
  *name_begin = begin;
  *name_length = end - begin;
  return *name_length > 0;
}

// Working copy of an item with its index in rec->items. Changes stay in the copy until the output
// is finished, so a failed write leaves the caller's items as they were.
struct SortedItem {
  int32_t index;
  PxXmlItem item;
};

}  // namespace

int32_t PxXmlSearchStartPoint(PxXmlRecord* rec) {
  if (!rec || !rec->text || rec->text_length <= 0) return kPxBadArgument;
  // Six bytes are the five of the declaration's opening and the blank that must follow it.
  if (rec->text_length < 6) return kPxTooShort;
  const void* hit = DRUZForwardSearchData(rec->text, rec->text_length, "<?xml", 5);
  if (!hit) return kPxNoDeclaration;
  const int32_t at = static_cast<int32_t>(static_cast<const char*>(hit) - rec->text);
  if (at + 5 >= rec->text_length || !isBlank(rec->text[at + 5])) return kPxNoDeclaration;
  if (at == 0) return kPxOk;
  // Other bytes precede the declaration; their count lets the caller start again from the
  // declaration itself.
  rec->resume_offset = at;
  return kPxDeclarationLater;
}

// Item states are used but not reset, so an item still marked found from an earlier parse is
// passed over. Reset the states before parsing with the same items again.
int32_t PxXmlParse(PxXmlRecord* rec) {
  if (!recordUsable(rec)) return kPxBadArgument;
  int32_t r = PxXmlSearchStartPoint(rec);
  if (r) return r;
  Parser p{rec, rec->text, rec->text_length, 0, nullptr, 0, {}};
  for (int i = 0; i < kNamespaceCount; ++i) p.ns[i] = kKnownNamespaces[i];
  while (p.pos < p.length) {
    while (p.pos < p.length && isBlank(p.text[p.pos])) ++p.pos;
    if (p.pos >= p.length) break;
    const int32_t before = p.pos;
    r = p.text[p.pos] == '<' ? PxXmlCheckElement(p) : PxXmlPrsParameter(p);
    // This code is nonzero but means success, so it has to be tested before the general error
    // check.
    if (r == kPxDocumentEnd) break;
    if (r) {
      // Points to the start of the tag or text that failed, not to the spot inside it.
      rec->resume_offset = before;
      PxXmlClearPath(p);
      return r;
    }
  }
  PxXmlClearPath(p);
  return kPxOk;
}

int32_t PxXmlWrite(PxXmlRecord* rec) {
  if (!recordUsable(rec) || !rec->text || rec->text_length < 0 || !rec->output || rec->output_size <= 0 ||
      !rec->items) {
    return kPxBadArgument;
  }
  const int32_t n = rec->item_count;
  // At least one element is requested, so a record without items does not ask for zero bytes.
  auto* sorted = static_cast<SortedItem*>(DRUZNewPTRX(static_cast<uint32_t>(n > 0 ? n : 1) * sizeof(SortedItem)));
  if (!sorted) return kPxNoMemory;
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!writable(rec->items[i])) continue;
    // Insertion by value offset keeps equal offsets in their original order.
    int32_t j = count++;
    while (j > 0 && sorted[j - 1].item.value_offset > rec->items[i].value_offset) {
      sorted[j] = sorted[j - 1];
      --j;
    }
    sorted[j] = SortedItem{i, rec->items[i]};
  }

  const int32_t copy = rec->text_length < rec->output_size ? rec->text_length : rec->output_size;
  // If the size check below fails, output holds the start of the unchanged text. It must not share
  // memory with text, which the splice still reads while it fills output.
  DRUZCopyDataX(rec->text, rec->output, static_cast<uint32_t>(copy));

  int64_t needed = rec->text_length;
  for (int32_t k = 0; k < count; ++k) {
    const PxXmlItem& item = sorted[k].item;
    // Replacing a 3-byte value with 5 bytes adds 2.
    needed += int64_t{item.replacement_length} - item.value_length;
    if (item.state == kPxItemEmptyElement) {
      int32_t nb = 0, nl = 0;
      if (!PxXmlCheckEmptyTagSpec(rec, item.value_offset, &nb, &nl)) {
        DRUZDisposePTRX(sorted);
        return kPxNoMemory;
      }
      // The tag is opened up and gets an end tag. An empty tag named a has 4 bytes; with the
      // replacement 5 it needs 4 + 1 + 1 + 2 = 8.
      needed += int64_t{nl} + 2;
    }
  }
  if (needed < 0 || needed > INT32_MAX) {
    DRUZDisposePTRX(sorted);
    return kPxNoMemory;
  }
  if (needed > rec->output_size) {
    // Tells the caller the size to provide for another call.
    rec->output_size = static_cast<int32_t>(needed);
    DRUZDisposePTRX(sorted);
    return kPxOutputTooSmall;
  }

  // src is the next byte of text still to be copied and out the next position in output; both move
  // forward only.
  int32_t src = 0, out = 0;
  auto put = [&](const char* from, int32_t len) {
    if (len > 0) DRUZCopyDataX(from, rec->output + out, static_cast<uint32_t>(len));
    out += len;
  };
  for (int32_t k = 0; k < count; ++k) {
    PxXmlItem& item = sorted[k].item;
    const int32_t offset = item.value_offset;
    // Offsets are sorted, so one before src lies in a part already consumed. Subtracting in the
    // last test avoids the overflow that adding offset and length could cause.
    if (offset < src || offset > rec->text_length || item.value_length > rec->text_length - offset) {
      DRUZDisposePTRX(sorted);
      return kPxNoMemory;  // overlapping or out-of-range values
    }
    if (item.state == kPxItemEmptyElement) {
      int32_t nb = 0, nl = 0;
      PxXmlCheckEmptyTagSpec(rec, offset, &nb, &nl);
      if (offset - 1 < src) {
        DRUZDisposePTRX(sorted);
        return kPxNoMemory;
      }
      put(rec->text + src, offset - 1 - src);  // the tag without its final "/"
      put(">", 1);
      item.write_position = out;
      put(item.replacement, item.replacement_length);
      put("</", 2);
      put(rec->text + nb, nl);
      put(">", 1);
      src = offset + 1;
    } else {
      put(rec->text + src, offset - src);
      item.write_position = out;
      put(item.replacement, item.replacement_length);
      src = offset + item.value_length;
    }
    // An element that was empty now has content, so it counts as found as well.
    item.state = kPxItemFound;
  }
  put(rec->text + src, rec->text_length - src);
  // The needed size does not include a terminator: a buffer of exactly that size is accepted and
  // gets none.
  if (out < rec->output_size) rec->output[out] = '\0';

  for (int32_t k = 0; k < count; ++k) {
    PxXmlItem& target = rec->items[sorted[k].index];
    // write_position is an offset in output, while value_offset and value_length go on describing
    // the original text.
    target.write_position = sorted[k].item.write_position;
    target.state = sorted[k].item.state;
  }
  // The field now holds the length written instead of the capacity, so it must be set again before
  // the record is reused for writing.
  rec->output_size = out;
  DRUZDisposePTRX(sorted);
  return kPxOk;
}

int32_t PxXmlRequestParameter(PxXmlRecord* rec) { return PxXmlParse(rec); }

int32_t PxXmlReplaceParameter(PxXmlRecord* rec) {
  int32_t r = PxXmlParse(rec);
  // A failed parse returns before output is touched.
  if (r) return r;
  return PxXmlWrite(rec);
}
