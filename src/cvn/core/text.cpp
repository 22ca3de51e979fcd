// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "cvn/core/errors.hpp"
#include "cvn/core/unicode.hpp"

namespace cvn {

// ---------------------------------------------------------------- errors

void throw_os_error(int err, const std::string& what) {
  // The error number comes from the caller and errno is not read here, so calls made in between
  // cannot change it. generic_category reads it as a POSIX errno value.
  throw std::system_error(err, std::generic_category(), what);
}

namespace {
void collect_chain(const std::exception& e, std::vector<std::string>& out) {
  // Added before the nested exception is looked at, so the list runs from the outermost message to
  // the innermost cause.
  out.emplace_back(e.what());
  try {
    // Does nothing unless the exception also carries a std::nested_exception, and that ends the
    // recursion. A nested object that is not a std::exception has no text to add, so the catch-all
    // below ends the chain there without an error.
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    collect_chain(inner, out);
  } catch (...) {
  }
}
}  // namespace

std::vector<std::string> error_chain(const std::exception& e) {
  std::vector<std::string> out;
  collect_chain(e, out);
  return out;
}

namespace {
// The escape of a control character below U+0100: \n, \t, \r, else \xNN.
void append_control_escape(std::string& out, char32_t c) {
  static constexpr char hex[] = "0123456789abcdef";
  if (c == U'\n') {
    out += "\\n";
  } else if (c == U'\t') {
    out += "\\t";
  } else if (c == U'\r') {
    out += "\\r";
  } else {
    out += "\\x";
    out.push_back(hex[(c >> 4) & 0xF]);
    out.push_back(hex[c & 0xF]);
  }
}

// A message as one line: control characters shown as escapes.
std::string one_line(std::string_view m) {
  std::string out;
  for (char c : m) {
    // Plain char may be signed; without the cast the bytes of a multi-byte UTF-8 character could
    // be negative and count as below 0x20. As it is, bytes from 0x80 up are copied unchanged and
    // the character stays whole.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f)
      append_control_escape(out, u);
    else
      out += c;
  }
  return out;
}
}  // namespace

std::string describe_error(const std::exception& e) {
  std::string out;
  for (const auto& m : error_chain(e)) {
    // Escaped before the search below, because the report holds escaped text and a raw message
    // with a line break would never match it. An empty message is found in any string, so it adds
    // nothing, not even a separator.
    std::string line = one_line(m);
    // A cause whose text the report already carries (a parser's message
    // quoted by its caller) is not said twice.
    if (out.find(line) != std::string::npos) continue;
    if (!out.empty()) out += ": ";
    out += line;
  }
  return out;
}

// ---------------------------------------------------------------- code points

void append_utf8(std::string& out, char32_t cp) {
  // No check is made for surrogates or values above U+10FFFF; they would be encoded as ill-formed
  // UTF-8. Text that comes from to_u32 never holds either.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // For U+00E9 the top bits give 0xC3 and the low six bits 0xA9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u32string to_u32(std::string_view s) {
  // Ill-formed input becomes one U+FFFD per maximal subpart (the longest
  // prefix of a well-formed sequence), as the Unicode standard recommends.
  std::u32string out;
  // An upper bound: each code point put out uses up at least one byte.
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char b = *p;
    if (b < 0x80) {
      out.push_back(b);
      ++p;
      continue;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
    // character. Like stray continuation bytes and 0xF5 and above, they fall to the last branch
    // and each give one U+FFFD.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // The narrowed ranges refuse overlong forms (after 0xE0 and 0xF0), surrogates (after 0xED)
      // and values above U+10FFFF (after 0xF4). Checking the second byte is enough, since it alone
      // decides these cases.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    char32_t cp = b & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
    const unsigned char* q = p + 1;
    int got = 0;
    while (got < need && q < end) {
      unsigned char c = *q;
      bool ok = got == 0 ? (c >= lo && c <= hi) : (c & 0xC0) == 0x80;
      if (!ok) break;
      cp = (cp << 6) | (c & 0x3F);
      ++q;
      ++got;
    }
    out.push_back(got == need ? cp : 0xFFFD);
    // q stands on the first byte that did not fit, and that byte is read again as a possible
    // start. E2 82 41 therefore gives U+FFFD and "A", while ED A0 80 gives three U+FFFD, because
    // A0 is already refused after ED.
    p = q;
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// Counts code points, not bytes or drawn characters: a letter followed by a combining mark counts
// as two.
std::size_t length(std::string_view utf8) { return to_u32(utf8).size(); }

// ---------------------------------------------------------------- whitespace, case

bool is_trim_space(char32_t c) {
  // U+001C to U+001F and the no-break spaces U+00A0 and U+202F count as space here. The zero-width
  // space U+200B does not, so a text holding only that is not blank.
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim(std::string_view text) {
  std::u32string u = to_u32(text);
  std::size_t b = 0, e = u.size();
  while (b < e && is_trim_space(u[b])) ++b;
  while (e > b && is_trim_space(u[e - 1])) --e;
  // The text is decoded and encoded again, so ill-formed bytes in the middle come back as U+FFFD
  // even when there was nothing to trim.
  return to_utf8(std::u32string_view(u).substr(b, e - b));
}

bool is_blank(std::string_view text) {
  // Empty text has no character that could fail the test, so it is blank.
  for (char32_t c : to_u32(text))
    if (!is_trim_space(c)) return false;
  return true;
}

std::u32string lower_char(char32_t cp) {
  // U+0130 is the one character whose unconditional full lower-case mapping
  // is longer than one code point.
  if (cp == 0x130) return U"i\u0307";
  return std::u32string(1, unicode::simple_lower(cp));
}

std::u32string lower(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // The result can be longer than the input (U+0130 gives two code points), so an index into one
  // does not fit the other.
  for (char32_t c : text) out += lower_char(c);
  return out;
}

std::string lower(std::string_view text) { return to_utf8(lower(to_u32(text))); }

// ---------------------------------------------------------------- printable forms

bool is_printable(char32_t cp) { return cp == U' ' || !unicode::is_hidden_class(cp); }

std::string quote(std::string_view text) {
  std::u32string u = to_u32(text);
  bool has_single = u.find(U'\'') != std::u32string::npos;
  bool has_double = u.find(U'"') != std::u32string::npos;
  // Double quotes are used only when they save escaping: it's becomes "it's". When both kinds
  // occur, single quotes enclose the text and the single ones inside are escaped.
  char q = (has_single && !has_double) ? '"' : '\'';
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(q);
  for (char32_t c : u) {
    if (c == U'\\') {
      out += "\\\\";
    } else if (c == static_cast<char32_t>(q)) {
      out.push_back('\\');
      out.push_back(q);
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (!is_printable(c)) {
      int digits = c < 0x100 ? 2 : c < 0x10000 ? 4 : 8;
      out += digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U";
      for (int i = digits - 1; i >= 0; --i) out.push_back(hex[(c >> (4 * i)) & 0xF]);
    } else {
      append_utf8(out, c);
    }
  }
  out.push_back(q);
  return out;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : to_u32(text)) {
    // Both ranges lie below U+0100, as the two-digit escape needs. A backslash already in the text
    // is not doubled, so a real line feed and a typed \n look the same in the result; quote keeps
    // them apart.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
      append_control_escape(out, c);
    else
      append_utf8(out, c);
  }
  return out;
}

namespace {
// The first `limit` characters of `text` when it has more, else nothing.
std::optional<std::string> prefix_if_longer(std::string_view text, std::size_t limit, std::size_t& total) {
  std::u32string u = to_u32(text);
  // Set before the early return, so the caller has the full count whether or not a prefix comes
  // back.
  total = u.size();
  if (u.size() <= limit) return std::nullopt;
  return to_utf8(std::u32string_view(u).substr(0, limit));
}
std::string cut_note(std::size_t total) {
  return "\u2026 (cut, " + std::to_string(total) + " characters in all)";
}
}  // namespace

std::string quote_cut(std::string_view text, std::size_t limit) {
  std::size_t total = 0;
  auto prefix = prefix_if_longer(text, limit, total);
  // The limit counts characters before quoting, so escapes can make the result longer, and the
  // note stands outside the quotes: "abcdef" with limit 3 gives 'abc'… (cut, 6 characters in all).
  return prefix ? quote(*prefix) + cut_note(total) : quote(text);
}

std::string cut(std::string_view text, std::size_t limit) {
  std::size_t total = 0;
  auto prefix = prefix_if_longer(text, limit, total);
  // Text within the limit is returned byte for byte; a shortened prefix has been decoded and
  // encoded again, so ill-formed bytes in it show as U+FFFD.
  return prefix ? *prefix + cut_note(total) : std::string(text);
}

namespace {

// Control characters (C0, DEL, C1) and the line and paragraph separators:
// none of them belongs on one line.
bool breaks_the_line(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// Does `c` go with the character before it: a mark, a zero-width joiner or
// a variation selector (anything that takes no room of its own)?
bool goes_with_previous(char32_t c) { return unicode::is_zero_width(c); }

}  // namespace

std::string shown_name(std::string_view name, std::size_t columns) {
  std::u32string u = to_u32(name);
  // Done before the trimming, so a line break at either end turns into a space and is then trimmed
  // away.
  for (char32_t& c : u)
    if (breaks_the_line(c)) c = U' ';
  std::size_t begin = 0, end = u.size();
  while (begin < end && is_trim_space(u[begin])) ++begin;
  while (end > begin && is_trim_space(u[end - 1])) --end;
  std::u32string_view text = std::u32string_view(u).substr(begin, end - begin);

  // Every code point takes at least one column here (a mark too): what is
  // counted can only be wider than what is drawn.
  auto width = [](char32_t c) -> std::size_t { return unicode::is_wide(c) ? 2 : 1; };
  std::size_t used = 0, fits = 0;  // columns taken by text[0, fits)
  for (; fits < text.size() && used + width(text[fits]) <= columns; ++fits) used += width(text[fits]);
  // Past this return fits is below text.size(), so the loops that step back can read text[fits],
  // the first character left out. Empty text returns here too, without an ellipsis.
  if (fits == text.size()) return to_utf8(text);

  // Room for the ellipsis, then back to a point where nothing is torn apart.
  const std::size_t room = columns > 0 ? columns - 1 : 0;
  while (fits > 0 && used > room) used -= width(text[--fits]);
  while (fits > 0 && (goes_with_previous(text[fits]) || text[fits - 1] == 0x200D)) --fits;
  while (fits > 0 && is_trim_space(text[fits - 1])) --fits;
  // "abcdefgh" in 5 columns: five letters fit, one makes way for the ellipsis, and "abcd…" is
  // left. "ab cdef" in 4 columns first steps back to "ab " and then drops the space, giving "ab…".
  return to_utf8(text.substr(0, fits)) + "\u2026";
}

std::string repr_double(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::array<char, 64> buf{};
  // Without a precision, to_chars writes the fewest digits that read back as the same double. The
  // code below only moves the point and never rounds.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  // sci: [-]d[.ddd]e(+|-)XX
  bool neg = sci.front() == '-';
  // The sign is taken from the text, not from v < 0, so negative zero comes out as "-0.0".
  if (neg) sci.remove_prefix(1);
  auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  // from_chars refuses a leading "+", so the start skips both the "e" and the sign, and the next
  // line applies the sign.
  std::from_chars(sci.data() + epos + 2, sci.data() + sci.size(), exp);
  if (sci[epos + 1] == '-') exp = -exp;
  std::string out = neg ? "-" : "";
  // Plain notation covers decimal exponents from -4 to 15: 1e15 is written 1000000000000000.0,
  // 1e16 stays 1e+16, and 0.00001 becomes 1e-05.
  if (exp >= -4 && exp < 16) {
    int ndig = static_cast<int>(digits.size());
    if (exp < 0) {
      out += "0.";
      // For 0.00025 the digits are "25" and exp is -4, so three zeros follow the point.
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else if (exp + 1 >= ndig) {
      out += digits;
      out.append(static_cast<std::size_t>(exp + 1 - ndig), '0');
      out += ".0";
    } else {
      // 12.5 has digits "125" and exp 1, so the first two go before the point.
      out += digits.substr(0, static_cast<std::size_t>(exp + 1));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(exp + 1));
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exp < 0 ? "e-" : "e+";
  std::string e = std::to_string(exp < 0 ? -exp : exp);
  if (e.size() < 2) e.insert(e.begin(), '0');
  out += e;
  return out;
}

std::string format_g(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::array<char, 64> buf{};
  // Six significant digits in the manner of printf's %g, with no trailing zeros: 0.5 gives 0.5 and
  // 1234567 gives 1.23457e+06. Unlike repr_double, the text may not read back as the same value.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 6);
  return std::string(buf.data(), r.ptr);
}

// ---------------------------------------------------------------- number texts

namespace {

int digit_value(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') ? static_cast<int>(c - U'0') : -1;
  return unicode::decimal_digit_value(c);
}

// Reads a run of digits with single underscores between digits, appending
// ASCII digits to `out`.  Returns false when the run is malformed; an empty
// run is reported through `out` staying the same length.
bool read_digits(const std::u32string& u, std::size_t& i, std::string& out) {
  bool last_digit = false;
  std::size_t start = out.size();
  while (i < u.size()) {
    int d = digit_value(u[i]);
    if (d >= 0) {
      // Digits of other scripts are stored as ASCII, because from_chars accepts nothing else.
      out.push_back(static_cast<char>('0' + d));
      last_digit = true;
      ++i;
    } else if (u[i] == U'_') {
      // An underscore needs a digit on both sides: "1_000" gives "1000", while "_1", "1_" and
      // "1__0" fail. Digits read before the failure stay in the output, so a caller must test the
      // result before using them.
      if (!last_digit || i + 1 >= u.size() || digit_value(u[i + 1]) < 0) return false;
      last_digit = false;
      ++i;
    } else {
      break;
    }
  }
  (void)start;
  return true;
}

std::size_t skip_space(const std::u32string& u, std::size_t i) {
  while (i < u.size() && is_trim_space(u[i])) ++i;
  return i;
}

[[noreturn]] void bad_number(const char* what, std::string_view text) {
  throw ValueError(std::string(what) + quote(text));
}

}  // namespace

std::int64_t parse_int_text(std::string_view text) {
  std::u32string u = to_u32(text);
  std::size_t i = skip_space(u, 0);
  bool neg = false;
  // A sign of either kind is stepped over, and only "-" sets neg. No space may follow it: "- 5"
  // leaves the digit run empty and is refused.
  if (i < u.size() && (u[i] == U'+' || u[i] == U'-')) neg = u[i++] == U'-';
  std::string digits;
  if (!read_digits(u, i, digits) || digits.empty()) bad_number("invalid integer text: ", text);
  if (skip_space(u, i) != u.size()) bad_number("invalid integer text: ", text);
  // The sign goes back in before the conversion, so -9223372036854775808 is accepted; its
  // magnitude alone would not fit in an int64_t.
  if (neg) digits.insert(digits.begin(), '-');
  std::int64_t v = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Well-formed text that does not fit gets OverflowError, so a caller can tell it from malformed
  // text, which gets ValueError.
  if (r.ec == std::errc::result_out_of_range) throw OverflowError("integer text too large: " + quote(text));
  if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) bad_number("invalid integer text: ", text);
  return v;
}

double parse_decimal_text(std::string_view text) {
  std::u32string u = to_u32(text);
  std::size_t i = skip_space(u, 0);
  std::size_t e = u.size();
  while (e > i && is_trim_space(u[e - 1])) --e;
  // Cutting the tail leaves i valid, since e never drops below i, and lets the final check demand
  // that parsing ends exactly at u.size().
  u = u.substr(0, e);
  bool neg = false;
  if (i < u.size() && (u[i] == U'+' || u[i] == U'-')) neg = u[i++] == U'-';
  // A lower-case copy for the word tests alone; i does not move, and the number itself is read
  // from u.
  std::u32string rest = lower(std::u32string_view(u).substr(i));
  if (rest == U"inf" || rest == U"infinity") return neg ? -INFINITY : INFINITY;
  if (rest == U"nan") return neg ? -NAN : NAN;

  std::string int_part, frac_part, exp_part;
  bool exp_neg = false;
  if (!read_digits(u, i, int_part)) bad_number("invalid number text: ", text);
  if (i < u.size() && u[i] == U'.') {
    ++i;
    if (i < u.size() && u[i] == U'_') bad_number("invalid number text: ", text);
    if (!read_digits(u, i, frac_part)) bad_number("invalid number text: ", text);
  }
  // Either side of the point may be empty, but not both: "5." and ".5" pass, "." and "e5" do not.
  if (int_part.empty() && frac_part.empty()) bad_number("invalid number text: ", text);
  if (i < u.size() && (u[i] == U'e' || u[i] == U'E')) {
    ++i;
    if (i < u.size() && (u[i] == U'+' || u[i] == U'-')) exp_neg = u[i++] == U'-';
    if (i < u.size() && u[i] == U'_') bad_number("invalid number text: ", text);
    if (!read_digits(u, i, exp_part) || exp_part.empty()) bad_number("invalid number text: ", text);
  }
  if (i != u.size()) bad_number("invalid number text: ", text);

  // Rebuilt in a form from_chars accepts: ".5" becomes "0.5", "5." becomes "5", and a "+" in the
  // exponent is left out.
  std::string ascii = (int_part.empty() ? std::string("0") : int_part);
  if (!frac_part.empty()) ascii += "." + frac_part;
  if (!exp_part.empty()) ascii += (exp_neg ? "e-" : "e") + exp_part;
  double v = 0.0;
  auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v, std::chars_format::general);
  // from_chars reports overflow and underflow with the same code and leaves v unchanged, so the
  // direction has to be worked out from the digits.
  if (r.ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives zero.  Decide by the decimal
    // exponent of the first significant digit.
    std::string sig = int_part + frac_part;
    auto first = sig.find_first_not_of('0');
    if (first == std::string::npos) {
      v = 0.0;
    } else {
      // Saturate the exponent: anything this far out is out of range anyway.
      long long ex = 0;
      for (char c : exp_part) {
        ex = ex * 10 + (c - '0');
        // Stops after at most one step past the limit, so ex cannot overflow however many exponent
        // digits there are.
        if (ex > 1000000000LL) break;
      }
      if (exp_neg) ex = -ex;
      // "1e400" gives 400 + 1 - 0 - 1 = 400, so infinity. "0.001e-400" has its first significant
      // digit at index 3 and gives -400 + 1 - 3 - 1 = -403, so zero. The sign is enough, because
      // values out of a double's range lie far from exponent 0 on either side.
      long long mag = ex + static_cast<long long>(int_part.size()) - static_cast<long long>(first) - 1;
      v = mag > 0 ? INFINITY : 0.0;
    }
  } else if (r.ec != std::errc{} || r.ptr != ascii.data() + ascii.size()) {
    bad_number("invalid number text: ", text);
  }
  // Applied last, so "-0" and a negative value too small to hold both give negative zero.
  return neg ? -v : v;
}

std::int64_t round_half_even(double v) {
  // Tested first because NaN makes both range comparisons below false and would reach the cast,
  // which is undefined for it.
  if (std::isnan(v)) throw ValueError("cannot convert float NaN to integer");
  if (std::isinf(v)) throw OverflowError("cannot convert float infinity to integer");
  double r = std::nearbyint(v);  // the default rounding mode sends halves to even
  // The bounds are lopsided on purpose: 2^63 is one more than the largest int64_t, while -2^63 is
  // itself a valid result. The largest int64_t has no exact double, so it cannot serve as the
  // limit.
  if (r >= 0x1p63 || r < -0x1p63) throw OverflowError("pixel value out of range: " + repr_double(v));
  return static_cast<std::int64_t>(r);
}

}  // namespace cvn
