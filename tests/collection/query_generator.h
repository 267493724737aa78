// Generated JSON texts for the differential tests of the query evaluator (query_plan_test.cpp)
// and of the field indexes (index_differential_test.cpp).
#ifndef DOVEK_TESTS_COLLECTION_QUERY_GENERATOR_H_
#define DOVEK_TESTS_COLLECTION_QUERY_GENERATOR_H_

#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>

namespace dovek::query {

// Generated texts: documents over a few member names with values of every kind, written in the
// parser's whole dialect, some of them damaged; queries over the same names with every
// operator, some of them malformed.
class QueryTextGenerator {
 public:
  // The seed alone fixes the sequence of draws, so within one build a failing text comes back when
  // the same calls are made in the same order.
  explicit QueryTextGenerator(unsigned seed) : random_(seed) {}

  std::string Document() {
    std::string text;
    // The byte order mark can only stand at the very start, so it goes in before the leading
    // space.
    if (Chance(5)) text += "\xEF\xBB\xBF";
    text += Space();
    if (Chance(8)) {
      text += Value(2);
    } else {
      text += Object(3, /*top=*/true);
    }
    text += Space();
    if (Chance(5)) text += Pick({"x", ",", "}", "garbage"});
    // Damage comes last so that it can hit the mark, the spacing and the trailing text as well as
    // the value.
    if (Chance(4)) Damage(&text);
    return text;
  }

  std::string Query() {
    if (Chance(20)) return Pick({"[]", "1", "\"a\"", "null"});
    std::string text = "{";
    // Usually one to three members; one time in ten the extra one is left out, and then a draw of
    // 0 gives the empty query "{}".
    const int members = Below(3) + (Chance(10) ? 0 : 1);
    for (int i = 0; i < members; ++i) text += (i ? ", " : "") + Expression(2);
    return text + "}";
  }

  // A query of one field and one comparison, the shape a field index may answer alone.
  std::string OneComparison() {
    return "{" + FieldName() + ": " + (Chance(2) ? Value(0) : "{" + Comparison() + "}") + "}";
  }

 private:
  bool Chance(int one_in) { return Below(one_in) == 0; }
  // Returns 0 to n - 1, and n must be above 0. The remainder is taken unsigned, before the cast,
  // so a large draw can't turn negative.
  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  std::string Pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + Below(static_cast<int>(choices.size())));
  }

  std::string Space() {
    if (Chance(2)) return "";
    return Pick({" ", "\n", "\t", "\x01", "\x1f", "  \r"});
  }

  std::string Name() {
    return Pick({"\"a\"", "\"b\"", "\"n\"", "\"s\"", "\"a.b\"", "\"c\"", "\"\"", "\"\\u0061\"",
                 "\"a\\u0000x\"", "\"t\""});
  }

  std::string FieldName() {
    // Paths such as "b.a.b" and "n.x" are no member name that Name() gives, so they can only match
    // through nested values.
    return Pick({"\"a\"", "\"b\"", "\"n\"", "\"s\"", "\"a.b\"", "\"a.c\"", "\"b.a.b\"", "\"c\"",
                 "\"\"", "\"t\"", "\"n.x\""});
  }

  std::string Number() {
    // Half the numbers lie between -3 and 3, so that query operands and document values often meet
    // as equals.
    if (Chance(2)) return std::to_string(Below(7) - 3);
    return Pick({"0", "-0", "020", "20.", "-.5", "1e400", "-1e400", "1.5e-3", "1E+2", "2.0",
                 "123456789012345678901234567890", "0.1", "1e-400", "3"});
  }

  std::string String() {
    return Pick({"\"x\"", "\"\"", "\"y\"", "\"a\\u0062\"", "\"\\uZZZZ\"", "\"\\u0000x\"",
                 "\"caf\xc3\xa9\"", "\"\xff\"", "\"t\x01\"", "\"2\"", "\"\\n\"", "\"\\\"\"",
                 "\"\\uD83D\\uDE00\"", "\"number\"", "\"string\""});
  }

  std::string Value(int depth) {
    // At depth 0 only cases 0 to 4 are drawn, which ends the recursion with a scalar. There
    // numbers come 7 times in 15, strings 5 and literals 3.
    switch (Below(depth > 0 ? 7 : 5)) {
      case 0:
      case 1:
        return Number();
      case 2:
        return String();
      case 3:
        return Pick({"true", "false", "null"});
      case 4:
        return Chance(3) ? Number() : String();
      case 5: {
        std::string text = "[" + Space();
        const int elements = Below(4);
        for (int i = 0; i < elements; ++i) text += (i ? "," : "") + Value(depth - 1) + Space();
        return text + "]";
      }
      default:
        return Object(depth - 1, false);
    }
  }

  std::string Object(int depth, bool top) {
    std::string text = "{" + Space();
    const int members = Below(top ? 6 : 3);
    for (int i = 0; i < members; ++i) {
      // Object hands its depth on unchanged; Value lowers it before it opens a nested array or
      // object, so the nesting still ends.
      text += (i ? "," : "") + Space() + Name() + Space() + ":" + Space() + Value(depth) + Space();
    }
    return text + "}";
  }

  void Damage(std::string* text) {
    // Below(0) would divide by zero, so an empty text has to leave here.
    if (text->empty()) return;
    const std::size_t at = static_cast<std::size_t>(Below(static_cast<int>(text->size())));
    static const char kBytes[] = "{}[],:\"\\0e.-+ xu\x01";
    // The - 1 leaves out the literal's closing NUL, which would otherwise cut the text short for
    // readers that take it as a C string.
    const char byte = kBytes[Below(sizeof kBytes - 1)];
    switch (Below(4)) {
      case 0:
        text->resize(at);
        break;
      case 1:
        (*text)[at] = byte;
        break;
      case 2:
        text->insert(text->begin() + static_cast<std::ptrdiff_t>(at), byte);
        break;
      default:
        text->erase(at, 1);
        break;
    }
  }

  std::string QueryValue(int depth) {
    if (depth > 0 && Chance(6)) {
      std::string text = "[";
      const int elements = Below(4);
      for (int i = 0; i < elements; ++i) text += (i ? ", " : "") + QueryValue(depth - 1);
      return text + "]";
    }
    if (Chance(25)) return "{\"b\": 1}";
    return Value(0);
  }

  std::string Comparison() {
    const std::string op =
        Pick({"\"$eq\"", "\"$ne\"", "\"$gt\"", "\"$gte\"", "\"$lt\"", "\"$lte\"", "\"$in\"",
              "\"$nin\"", "\"$exists\"", "\"$type\"", "\"$all\"", "\"$bad\"", "\"b\"", "\"$not\""});
    std::string operand;
    if (op == "\"$in\"" || op == "\"$nin\"") {
      // Mostly two elements, the least that IsValueArray accepts; one time in five a scalar, or an
      // array of none to three elements.
      operand = Chance(5) ? QueryValue(1) : "[" + QueryValue(0) + ", " + QueryValue(0) + "]";
    } else if (op == "\"$exists\"") {
      operand = Chance(6) ? "1" : Pick({"true", "false"});
    } else if (op == "\"$type\"") {
      operand = Chance(6) ? "1"
                          : Pick({"\"number\"", "\"string\"", "\"array\"", "\"object\"", "\"null\"",
                                  "\"boolean\"", "\"kind\""});
    } else {
      operand = QueryValue(1);
    }
    return op + ": " + operand;
  }

  std::string Expression(int depth) {
    // Depth 0 leaves only the two field forms, which ends the recursion. Above it, 4 gives $and, 5
    // and 6 give $or, and 7 gives $not.
    const int kind = Below(depth > 0 ? 8 : 4);
    if (kind <= 1) return FieldName() + ": " + QueryValue(1);
    if (kind <= 3) {
      std::string text = FieldName() + ": {";
      const int comparisons = Below(3) + (Chance(12) ? 0 : 1);
      for (int i = 0; i < comparisons; ++i) text += (i ? ", " : "") + Comparison();
      return text + "}";
    }
    if (kind == 7) return "\"$not\": {" + Expression(depth - 1) + "}";
    std::string text = std::string(kind == 4 ? "\"$and\"" : "\"$or\"") + ": [";
    const int elements = Below(3) + (Chance(10) ? 0 : 1);
    for (int i = 0; i < elements; ++i) {
      text += i ? ", " : "";
      // A bare number where an expression object belongs makes the list a malformed one.
      if (Chance(15)) {
        text += "1";
        continue;
      }
      text += "{" + Expression(depth - 1);
      if (Chance(3)) text += ", " + Expression(depth - 1);
      text += "}";
    }
    return text + "]";
  }

  // The generator's only state. Each draw advances it, so adding or removing one anywhere changes
  // the later texts of every seed.
  std::mt19937 random_;
};

}  // namespace dovek::query

#endif  // DOVEK_TESTS_COLLECTION_QUERY_GENERATOR_H_
