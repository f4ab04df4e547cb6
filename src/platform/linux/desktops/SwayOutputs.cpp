// A small JSON reader, enough for sway's reply: values are parsed whole and
// nested at most a few levels; anything malformed gives no outputs.
#include "platform/linux/desktops/SwayOutputs.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace quillobe {

namespace {

// Builds a tree of values from the JSON text by recursive descent, then picks the usable outputs
// out of that tree. ParseSwayOutputs runs one JsonReader over the whole text, and Read chooses the
// kind of value by its first character, calling itself for array items and object members. The
// reader's single cursor, at_, only moves forward, so a false from Read ends the parse. The tree
// owns copies of its strings, while the reader merely views the text, which must outlive it.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // Null for an absent name, and for a value that is no object, since its map stays empty; so
  // callers may look up before they check the kind.
  const JsonValue* Member(const std::string& name) const {
    const auto it = members.find(name);
    return it != members.end() ? &it->second : nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Only blanks may follow the value: "[] x" is refused.
  bool ReadDocument(JsonValue& value) {
    if (!Read(value, 0)) return false;
    SkipBlanks();
    return at_ == text_.size();
  }

 private:
  // Bounds the recursion, and so the stack, on deeply nested text. In sway's reply the array is at
  // depth 0, an output at 1, its rect at 2 and x at 3.
  static constexpr int kMaxDepth = 32;

  void SkipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Does not look at what follows the word: in "[truex]" the x is left for the caller, whose Take
  // then fails.
  bool TakeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool ReadString(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and pass
      // for control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          const std::string hex(text_.substr(at_, 4));
          char* end = nullptr;
          const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) return false;
          at_ += 4;
          // Names and models need no more than the BMP; surrogates stay out.
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            // Three bytes of UTF-8: 20AC gives E2 82 AC.
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Expects a freshly made value: null returns without setting the kind, and false leaves boolean
  // at its default.
  bool Read(JsonValue& value, int depth) {
    if (depth > kMaxDepth) return false;
    SkipBlanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.kind = JsonValue::Kind::Object;
      if (Take('}')) return true;
      do {
        std::string name;
        SkipBlanks();
        if (!ReadString(name) || !Take(':')) return false;
        JsonValue member;
        if (!Read(member, depth + 1)) return false;
        // A repeated name overwrites the earlier member.
        value.members[name] = std::move(member);
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at_;
      value.kind = JsonValue::Kind::Array;
      if (Take(']')) return true;
      do {
        value.items.emplace_back();
        if (!Read(value.items.back(), depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value.kind = JsonValue::Kind::String;
      return ReadString(value.text);
    }
    if (TakeWord("true")) {
      value.kind = JsonValue::Kind::Bool;
      value.boolean = true;
      return true;
    }
    if (TakeWord("false")) {
      value.kind = JsonValue::Kind::Bool;
      return true;
    }
    if (TakeWord("null")) return true;
    // strtod needs a terminated string, which a view is not, hence the copy. Digits beyond 64
    // characters stay unread and fail the caller's next check.
    const std::string rest(text_.substr(at_, 64));
    char* end = nullptr;
    value.number = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str()) return false;
    value.kind = JsonValue::Kind::Number;
    at_ += static_cast<size_t>(end - rest.c_str());
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Takes a null object, so an output without a rect needs no check of its own. The limit of 1e7
// keeps x + width, at most 20 million, within int32_t.
bool Integer(const JsonValue* object, const char* name, int32_t& out) {
  const JsonValue* v = object != nullptr ? object->Member(name) : nullptr;
  if (v == nullptr || v->kind != JsonValue::Kind::Number || std::fabs(v->number) > 1e7) {
    return false;
  }
  out = static_cast<int32_t>(std::lround(v->number));
  return true;
}

bool Flag(const JsonValue& object, const char* name) {
  const JsonValue* v = object.Member(name);
  return v != nullptr && v->kind == JsonValue::Kind::Bool && v->boolean;
}

}  // namespace

std::vector<Monitor> ParseSwayOutputs(std::string_view json) {
  JsonValue reply;
  std::vector<Monitor> monitors;
  if (!JsonReader(json).ReadDocument(reply) || reply.kind != JsonValue::Kind::Array) {
    return monitors;
  }
  bool primary = false;
  for (const JsonValue& output : reply.items) {
    const JsonValue* name = output.Member("name");
    const JsonValue* rect = output.Member("rect");
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (output.kind != JsonValue::Kind::Object || !Flag(output, "active") || name == nullptr ||
        name->kind != JsonValue::Kind::String || !Integer(rect, "x", x) || !Integer(rect, "y", y) ||
        !Integer(rect, "width", width) || !Integer(rect, "height", height) || width <= 0 ||
        height <= 0) {
      continue;
    }
    Monitor m;
    // Right and bottom are exclusive: x 1920 with width 2560 spans 1920 to 4480.
    m.bounds = m.workArea = WorkArea{x, y, x + width, y + height};
    // Only the first focused output that gets this far becomes primary, so the list never holds
    // two.
    m.primary = !primary && Flag(output, "focused");
    primary = primary || m.primary;
    m.name = name->text;
    monitors.push_back(std::move(m));
  }
  if (!primary && !monitors.empty()) monitors.front().primary = true;
  return monitors;
}

}  // namespace quillobe
