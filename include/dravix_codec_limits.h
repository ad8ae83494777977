/* Sizes of the answer buffers on both sides of the model-table plug-in boundary.
 * The driver allocates its answer buffers with these sizes and the plug-in refuses
 * any answer that would not fit them, so both sides agree on what is too large. */
#ifndef DRAVIX_CODEC_LIMITS_H
#define DRAVIX_CODEC_LIMITS_H

enum {
  /* Driver answer buffers: main texts and text category answers hold six 264-byte
   * rows; main values and value category answers hold 263 12-byte triples. */
  DRAVIX_FT_TEXT_ROWS = 6,
  DRAVIX_FT_VALUE_ROWS = 263,
  DRAVIX_FT_TEXT_ROW_BYTES = 264,
  DRAVIX_FT_VALUE_ROW_BYTES = 12,
  DRAVIX_FT_TEXT_ANSWER_BYTES = DRAVIX_FT_TEXT_ROWS * DRAVIX_FT_TEXT_ROW_BYTES,
  DRAVIX_FT_VALUE_ANSWER_BYTES = DRAVIX_FT_VALUE_ROWS * DRAVIX_FT_VALUE_ROW_BYTES,

  /* The plug-in's own buffers: row values of one value record (200 rows of three
   * 32-bit values), of one string record (200 rows of 264 bytes), and the tag list
   * of a category including its terminating 0. The exported AccessTables writes at
   * most DRAVIX_FT_STRING_SCRATCH_BYTES into its out buffer. */
  DRAVIX_FT_VALUE_SCRATCH_BYTES = 2400,
  DRAVIX_FT_STRING_SCRATCH_BYTES = 52800,
  DRAVIX_FT_CATEGORY_TAGS = 40,

  /* Keyed records: the key array has 300 entries; a record has at most 16 key
   * columns; a chain of link records is followed at most this many steps. */
  DRAVIX_FT_KEY_ARRAY_SIZE = 300,
  DRAVIX_FT_MAX_KEY_COLUMNS = 16,
  DRAVIX_FT_MAX_LINK_STEPS = 32,

  /* Block trees: nesting depth, and the most bytes the LZW decoder produces. */
  DRAVIX_FT_MAX_TREE_DEPTH = 16,
  DRAVIX_FT_LZW_MAX_OUTPUT = 16 * 1024 * 1024
};

#endif
