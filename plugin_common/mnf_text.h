// Bounded writing of the manufacturing record's text fields.
#pragma once

// Formats into one MNF_FIELD_SIZE-byte text field of MnfData, never writing
// past it and always ending the text with a NUL inside it. When the text
// would have been MNF_FIELD_SIZE characters or more, or formatting failed,
// empties the field (first byte 0; the bytes behind keep the cut-off text)
// and logs `failure` as an error line on behalf of the routine `func` at
// source line `line`. The outcome changes nothing else: the decoder goes on
// with its next field.
void mnf_text_fill(const char *func, int line, const char *failure, char *field, const char *format,
                   ...) __attribute__((format(printf, 5, 6)));

// Fills `field` of the record, naming the calling routine and line in the
// failure line, as every log line of the decoder does.
#define MNF_TEXT_FILL(field, failure, format, ...) \
    mnf_text_fill(__func__, __LINE__, (failure), (field), (format), ##__VA_ARGS__)
