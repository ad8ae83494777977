// A small XML reader and rewriter for the job commands. It builds no tree: one pass
// keeps the current element path as text and records where the values of requested
// paths lie; the writer then copies the text with new values put in at those places.
// Namespace prefixes of known namespaces are mapped to fixed nicknames, so requests
// name paths independently of the prefixes a device chooses.
//
// Path syntax: element names joined by "/", starting at the root "cmd..."; an element's
// first ordinary attribute adds " name" and then "=\"value\"", e.g.
//   cmd/ospa:contents/ospa:param_set servicetype="scan"/ospa:jobID
#ifndef DRAVIX_CORE_XML_PATH_H
#define DRAVIX_CORE_XML_PATH_H

#include <cstdint>

// Item states.
enum PxXmlItemState : int32_t {
  kPxItemNotSeen = 0,
  kPxItemFound = 1,
  kPxItemNoPath = -9,
  kPxItemNotMatched = -101,
  kPxItemEmptyContent = -102,  // start tag directly followed by the end tag (offset: end tag)
  kPxItemEmptyElement = -103,  // empty-element tag (offset: its closing '>')
};

// Return codes.
enum PxXmlResult : int32_t {
  kPxOk = 0,
  kPxDocumentEnd = 2,  // internal: the root element was closed
  kPxBadArgument = -2,
  kPxNoDeclaration = -3,
  kPxDeclarationLater = -4,
  kPxTooShort = -5,
  kPxUnclosedMarkup = -6,
  kPxBadElementName = -7,
  kPxBadAttribute = -8,
  kPxItemWithoutPath = -9,
  kPxEndTagMismatch = -10,
  kPxNoMemory = -11,
  kPxOutputTooSmall = -12,
  kPxBadRoot = -13,
  kPxNamespaceWithoutPrefix = -14,
};

struct PxXmlItem {
  const char* path;
  int32_t path_length;
  int32_t value_offset;
  int32_t value_length;
  const char* replacement;  // null when only reading
  int32_t write_position;
  int32_t replacement_length;
  int32_t state;
};

struct PxXmlRecord {
  const char* text;
  int32_t text_length;
  char* output;
  int32_t output_size;  // in: buffer size; out: written length, or the size needed
  PxXmlItem* items;
  int32_t item_count;
  int32_t resume_offset;  // where parsing stopped, or where the declaration starts
};

int32_t PxXmlParse(PxXmlRecord* record);
int32_t PxXmlWrite(PxXmlRecord* record);
int32_t PxXmlRequestParameter(PxXmlRecord* record);
int32_t PxXmlReplaceParameter(PxXmlRecord* record);
int32_t PxXmlSearchStartPoint(PxXmlRecord* record);

#endif
