// Bounded writing of the manufacturing record's text fields.
#pragma once

// Formats into one MNF_FIELD_SIZE-byte text field of MnfData, never writing
// past it and always ending the text with a NUL inside it. Returns true when
// the whole text fit. When it would have been MNF_FIELD_SIZE characters or
// more, or formatting failed, empties the field (first byte 0; the bytes
// behind keep the cut-off text) and returns false: the caller logs the
// field's own message.
bool mnf_text_write(char *field, const char *format, ...) __attribute__((format(printf, 2, 3)));
