// Go's lexical rules, the bottom of the JSON runtime: how the encoder escapes
// a string, strconv's quoting and float forms, float parsing of JSON number
// literals, json.Indent, and the member names log masking hides. Plain
// functions of their arguments; any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace record {

// Appends s as a JSON string the way Go's encoder writes it: <, > and &
// and U+2028/U+2029 escaped, invalid UTF-8 as \ufffd.
void AppendJsonString(std::string* out, std::string_view s);

// strconv.Quote.
std::string GoQuote(std::string_view s);

// strconv's quoting of s between `quote` characters (strconv.QuoteRune with
// '\'' over the UTF-8 text of one rune); with ascii, every rune outside ASCII
// is escaped too (strconv.QuoteToASCII).
std::string GoQuoteWith(std::string_view s, char quote, bool ascii = false);

// strconv.FormatFloat(f, 'f', -1, bits): shortest round-trip digits, no
// exponent ("123456789012345680000").
std::string FormatFloatF(double f, int bits);

// Go's encoder form of a float (bits 32 or 64); NaN/Inf are the caller's.
std::string FormatJsonFloat(double f, int bits);

// Go's strconv.ParseFloat(s, bits) for a JSON number literal: false when it
// is out of range (not when it underflows to zero).
bool ParseJsonFloat(std::string_view s, int bits, double* out);

// Go's json.Indent(dst, src, prefix, indent) over compact JSON.
std::string IndentJson(std::string_view compact, std::string_view prefix = "",
                       std::string_view indent = "  ");

// Whether a JSON member name is one log masking hides: it contains password,
// passwd, secret, token, key, credential, accesscode or otpcode (any case).
bool IsSecretKeyName(std::string_view name);

}  // namespace record
