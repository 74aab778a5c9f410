// Small text and path helpers shared by the installer and its platforms.
#include <algorithm>

#include "installer.h"

namespace liv {

// Decodes strictly. A NUL gives nullopt, because the result is passed on as a C string and would
// be cut there. A malformed byte becomes U+FFFD and decoding resumes at the next byte, so bad
// input never fails as a whole.
std::optional<std::u16string> u16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size() + 1);
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0) return std::nullopt;
    char32_t cp = 0xFFFD;
    size_t len = 1;
    // Checks the bound before reading, so a sequence cut off at the end of the text is treated as
    // malformed.
    auto cont = [&](size_t k) {
      return i + k < s.size() &&
             (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF && cont(1)) {
      // D0 90 gives 0x10 << 6 | 0x10 = U+0410. Lead bytes C0 and C1 are not accepted above, as
      // they could only spell values below 0x80 in an overlong form.
      cp = (c & 0x1Fu) << 6 | (s[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
      char32_t v = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      // Rejects overlong forms and surrogates; cp and len then keep their defaults, U+FFFD and one
      // byte.
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
        len = 3;
      }
    } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      char32_t v = (c & 0x07u) << 18 | (s[i + 1] & 0x3F) << 12 |
                   (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        cp = v;
        len = 4;
      }
    }
    i += len;
    if (cp >= 0x10000) {
      // Values past 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits
      // give D83D and lower ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;  // std::u16string keeps its terminating NUL for c_str()
}

// A surrogate without its partner becomes U+FFFD, so a file name holding one does not survive the
// trip to UTF-8 and back.
std::string utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (size_t i = 0; i < s.size(); i++) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // Skips the low half, which has just been used together with the high one.
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // Shifts bind tighter than & and |, so this is 0xC0 | (cp >> 6): U+0410 gives D0, then 90.
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
           c == '\f';
  };
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) b++;
  while (e > b && space(s[e - 1])) e--;
  return std::string(s.substr(b, e - b));
}

std::string q(std::string_view v) {
  // PowerShell ends a single-quoted string at an ASCII apostrophe and also at
  // the typographic single quotes U+2018..U+201B; each is doubled to stay a
  // literal character.
  std::string out = "'";
  for (size_t i = 0; i < v.size(); i++) {
    out += v[i];
    if (v[i] == '\'') {
      out += '\'';
    } else if (v[i] == '\xE2' && i + 2 < v.size() && v[i + 1] == '\x80' &&
               static_cast<unsigned char>(v[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(v[i + 2]) <= 0x9B) {
      // The typographic quote takes three bytes, E2 80 and 98 to 9B. The first is already in out,
      // so the other two are added, then the whole quote again, and i skips the bytes consumed.
      std::string_view quote = v.substr(i, 3);
      out += v.substr(i + 1, 2);
      out += quote;
      i += 2;
    }
  }
  return out + "'";
}

static bool isSep(char c) { return c == '\\' || c == '/'; }

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  // A folder that already ends in a separator gets no second one: "C:\" and "a" give "C:\a".
  if (isSep(dir.back())) return dir + std::string(name);
  return dir + "\\" + std::string(name);
}

std::string baseName(std::string_view path) {
  size_t i = path.find_last_of("\\/");
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

// Only A to Z change, so the bytes of other UTF-8 letters stay intact and the length is the same.
std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Expects bare \n line ends: a text that already has \r\n would get a second \r.
std::string crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string makeDirs(Platform& P, const std::string& path) {
  Kind k = P.stat(path);
  if (k == Kind::Dir) return "";
  if (k == Kind::File) return "mkdir " + path + ": на этом месте файл, а не папка";
  // Trailing separators are passed over so that the cut falls before the last real name: "C:\a\b\"
  // is cut at index 4 and its parent is "C:\a".
  size_t end = path.size();
  while (end > 0 && isSep(path[end - 1])) end--;
  size_t cut = path.find_last_of("\\/", end ? end - 1 : 0);
  if (cut != std::string::npos && end > 0) {
    std::string parent = path.substr(0, cut);
    // A parent such as "C:" is a drive, which cannot be created, so the recursion stops there.
    bool driveRoot = parent.size() == 2 && parent[1] == ':';
    if (!parent.empty() && !driveRoot) {
      std::string err = makeDirs(P, parent);
      if (!err.empty()) return err;
    }
  }
  std::string err = P.makeDir(path);
  // If the folder exists after all, for example because another program made it meanwhile, the
  // error is dropped.
  if (!err.empty() && P.stat(path) == Kind::Dir) return "";
  return err;
}

std::string lookPath(Platform& P, const std::string& name) {
  std::vector<std::string> exts;
  std::string pathext = P.env("PATHEXT");
  if (pathext.empty()) pathext = ".com;.exe;.bat;.cmd";
  // The <= lets the last piece, which has no ';' after it, be handled too; setting b past the end
  // then stops the loop.
  for (size_t b = 0; b <= pathext.size();) {
    size_t e = pathext.find(';', b);
    if (e == std::string::npos) e = pathext.size();
    std::string ext = toLowerAscii(trim(pathext.substr(b, e - b)));
    if (!ext.empty()) exts.push_back(ext[0] == '.' ? ext : "." + ext);
    b = e + 1;
  }
  // The name is tried as it stands only when it has a dot; "py" is looked for just with the
  // extensions, in PATHEXT order.
  auto find = [&](const std::string& file) -> std::string {
    std::string base = baseName(file);
    if (base.find('.') != std::string::npos && P.stat(file) == Kind::File)
      return file;
    for (const auto& ext : exts)
      if (P.stat(file + ext) == Kind::File) return file + ext;
    return "";
  };
  if (name.find_first_of(":\\/") != std::string::npos) return find(name);
  std::string path = P.env("PATH");
  for (size_t b = 0; b <= path.size();) {
    size_t e = path.find(';', b);
    if (e == std::string::npos) e = path.size();
    std::string dir = path.substr(b, e - b);
    // PATH entries may be wrapped in double quotes, which are not part of the folder's name.
    dir.erase(std::remove(dir.begin(), dir.end(), '"'), dir.end());
    // Only absolute folders: a relative entry would search wherever the
    // installer happens to be started from.
    bool absolute = (dir.size() >= 3 && dir[1] == ':' && isSep(dir[2])) ||
                    (dir.size() >= 2 && isSep(dir[0]) && isSep(dir[1]));
    if (absolute) {
      // An earlier folder wins over a later one, whatever extension the match has.
      std::string found = find(join(dir, name));
      if (!found.empty()) return found;
    }
    b = e + 1;
  }
  return "";
}

std::string notOnPath(const std::string& name) {
  return "программа " + name + " не найдена (PATH)";
}

// Follows the rules by which Windows programs split their command line: backslashes are special
// only before a double quote. An empty argument becomes "" so that it is not lost.
std::string quoteArg(const std::string& arg) {
  // Quote whenever cmd.exe could read a character as an operator: quoting is
  // harmless for ordinary programs and keeps paths such as "Tom&Jerry" whole.
  if (!arg.empty() && arg.find_first_of(" \t\"&|<>^()%!,;=") == std::string::npos)
    return arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      slashes++;
    } else if (c == '"') {
      // The run of backslashes is already in out; adding as many again plus one makes 2n+1, which
      // is read as n backslashes and a literal quote. So a\"b becomes a\\\"b inside the quotes.
      out.append(slashes + 1, '\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  out.append(slashes, '\\');
  return out + "\"";
}

std::string commandLine(const std::string& exe,
                        const std::vector<std::string>& args) {
  std::string line = quoteArg(exe);
  for (const auto& a : args) line.append(1, ' ').append(quoteArg(a));
  return line;
}

}  // namespace liv
