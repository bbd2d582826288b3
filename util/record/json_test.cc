/*
 * Pins the JSON runtime to the exact texts Go's encoding/json gives, for values as well as for
 * errors. Records from the golden test data go through FromJson and ToJson, and the results are
 * compared byte for byte, so a change in member order, number format or error wording shows up
 * here. Later tests go below that layer to JsonDoc, base64, number formatting and masking, and to
 * JsonListReader, which is checked against a plain decode of the same list. Tables of cases carry
 * most of the checks, and records that could carry values from one case to the next are made anew
 * inside the loops.
 */
#include "util/record/base64.h"
#include "util/record/json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "util/record/json_doc.h"
#include "util/record/testdata/golden.rec.h"

namespace record::testdata {
namespace {

// Encodes with the default options. A failed encode is recorded with its error text but does not
// stop the test: the caller still gets whatever was written, so its own comparison usually fails
// as well.
std::string Enc(const Person& p) {
  std::string out, err;
  EXPECT_TRUE(ToJson(p, &out, &err)) << err;
  return out;
}

// These four members are the ones Person writes even when zero, which is why they turn up in the
// expected texts of so many tests below.
TEST(JsonTest, ZeroRecordWritesAlwaysFieldsOnly) {
  // Embedded nil pointer adds nothing; nil slice/map without omitempty are null.
  EXPECT_EQ(Enc(Person{}), R"({"id":0,"score":0,"labels":null,"NoTag":null})");
}

TEST(JsonTest, FieldOrderEmbeddedAndEmpties) {
  Person p;
  // Params is an embedded record held by pointer. Once set, its members are written ahead of
  // Person's own and at the same level, not as a nested object.
  p.Params.emplace().Username = "ann";
  // Roles has no omitempty, so an empty slice that is not nil writes [] where a nil one would
  // write null.
  p.Params->Roles = Slice<std::string>::Empty();
  p.Id = -7;
  p.Count = 3;
  p.Tags = Slice<std::string>::Empty();  // omitempty: empty is left out
  // Given as b, then a, and expected as a, then b: map members are written in key order, not in
  // the order they were put in.
  p.Labels = {{"b", "2"}, {"a", "1"}};
  p.Color = Color::kBlue;
  p.Colors = {Color::kRed, Color::kGreen};
  // The same enum type writes differently by field: kGreen is its name inside colors but the
  // number 1 as a value of byColor.
  p.ByColor = {{"x", Color::kGreen}};
  // A quoted integer is written inside a JSON string, so 12 becomes "12".
  p.Quoted = 12;
  // Neither this field nor the next one belongs to the JSON form, so the text "never" must not
  // show up in the output.
  p.Hidden = "never";
  p.internal = "never";
  EXPECT_EQ(Enc(p),
            R"({"username":"ann","roles":[],"id":-7,"count":3,"score":0,"labels":{"a":"1","b":"2"},)"
            R"("color":"kBlue","colors":["kRed","kGreen"],"byColor":{"x":1},"NoTag":null,"quoted":"12"})");
}

TEST(JsonTest, StringEscapingMatchesGo) {
  Person p;
  p.Note = std::string("<a href=\"x\">&</a>\t\n\x01\\") + "\xe2\x80\xa8\xe2\x80\xa9" + "\xff" + "é";
  EXPECT_EQ(Enc(p),
            R"({"id":0,"score":0,"note":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e\t\n\u0001\\)"
            R"(\u2028\u2029\ufffdé","labels":null,"NoTag":null})");
}

TEST(JsonTest, FloatsAsGoFormatsThem) {
  // The pairs sit on both sides of the points where the form changes: 1e20 is written out and 1e21
  // gets an exponent, 0.000001 is written out and 1e-7 is not. The exponent has a sign when
  // positive and no padding zero. With 32 bits the digits are the shortest that give back the same
  // float, hence 0.1 and not the longer digits of its double value.
  struct Case {
    double v;
    int bits;
    const char* want;
  } cases[] = {
      {1, 64, "1"},           {1.5, 64, "1.5"},          {-0.0, 64, "-0"},
      {1e20, 64, "100000000000000000000"},               {1e21, 64, "1e+21"},
      {0.000001, 64, "0.000001"},                        {1e-7, 64, "1e-7"},
      {123456789.123, 64, "123456789.123"},              {1.2345e-10, 64, "1.2345e-10"},
      {0.1, 32, "0.1"},       {3.4e38, 32, "3.4e+38"},   {1e300, 64, "1e+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatJsonFloat(c.v, c.bits), c.want) << c.v;
  Person p;
  // Makes a NaN, which JSON has no number for, so the encoder must fail instead of writing a text
  // that no reader accepts.
  p.Score = 0.0 / 0.0;
  std::string out, err;
  EXPECT_FALSE(ToJson(p, &out, &err));
  EXPECT_EQ(err, "json: unsupported value: NaN");
}

// Bodies as Go's encoder writes them: decoding and re-encoding gives the same bytes.
TEST(JsonTest, RoundTripIsByteForByte) {
  // Each text must already be in the encoder's own form (field order, sorted map keys, escaped <,
  // > and &), or the comparison could not hold. The id 9007199254740993 is 2^53 + 1, which a
  // double cannot hold, so it shows that integers are not read through one. The ratio of 0 must
  // come back although a zero record leaves ratio out: a zero that was read differs from an absent
  // value.
  const char* cases[] = {
      R"({"id":0,"score":0,"labels":null,"NoTag":null})",
      R"({"username":"a","domain":"LOCAL","roles":null,"id":1,"score":2.5,"labels":{},"NoTag":"x"})",
      R"({"roles":["r1","r2"],"id":9007199254740993,"score":1e+21,"ratio":0,"labels":{"k":"\u003c\u0026\u003e"},"NoTag":null})",
      R"({"id":0,"score":0,"tags":["a"],"labels":null,"blob":"AAEC/w==","color":"kGreen","NoTag":null})",
      R"({"id":0,"score":0,"labels":null,"friend":{"id":2,"score":0,"labels":null,"NoTag":null},"friends":[null,{"id":3,"score":0,"labels":null,"NoTag":null}],"NoTag":null})",
      R"({"id":0,"score":0,"labels":null,"extra":{"z":1,"a":[true,null]},"any":{"a":1.5,"b":"x","c":100},"NoTag":null,"quoted":"-4"})",
  };
  for (const char* in : cases) {
    Person p;
    std::string err;
    ASSERT_TRUE(FromJson(in, &p, &err)) << in << ": " << err;
    EXPECT_EQ(Enc(p), in);
  }
}

TEST(JsonTest, InterfaceValuesAreSortedAndFloat) {
  Person p;
  // Inside any the members come out sorted at both levels, and 2e3 is written as 2000 because the
  // number passes through float64. Person's own fields keep their declared order around it.
  ASSERT_TRUE(FromJson(R"({"any":{"z":1,"a":{"y":2e3,"b":null}}})", &p));
  EXPECT_EQ(Enc(p), R"({"id":0,"score":0,"labels":null,"any":{"a":{"b":null,"y":2000},"z":1},"NoTag":null})");
}

TEST(JsonTest, DecodeMatchesKeysWithoutCaseAndIgnoresUnknown) {
  Person p;
  std::string err;
  ASSERT_TRUE(FromJson(R"({"USERNAME":"bob","Id":4,"unknown":{"deep":[1,2]},"notag":"t","NOTE":"n"})", &p, &err))
      << err;
  // Params was unset before the call. Reading a promoted name such as username has to create the
  // embedded record first.
  ASSERT_TRUE(p.Params);
  EXPECT_EQ(p.Params->Username, "bob");
  EXPECT_EQ(p.Id, 4);
  EXPECT_EQ(p.NoTag, "t");
  EXPECT_EQ(p.Note, "n");
}

TEST(JsonTest, NullAndEmptyArrays) {
  Person p;
  // Starts filled, so that the null in the text is seen to reset the slice to nil and not just to
  // leave it alone.
  p.Tags = {"x"};
  ASSERT_TRUE(FromJson(R"({"roles":[],"tags":null,"note":null,"labels":{}})", &p));
  // An empty array or object reads as empty but not nil. The difference matters on the way back,
  // where nil writes null and empty writes [] or {}.
  EXPECT_FALSE(p.Params->Roles.IsNil());
  EXPECT_TRUE(p.Tags.IsNil());
  EXPECT_FALSE(p.Labels.IsNil());
  Params q;
  EXPECT_EQ(ToJsonString(q), R"({"roles":null})");
}

TEST(JsonTest, TypeMismatchNamesTheField) {
  // The path in the message starts at the outermost record and goes on with JSON names, as in
  // Person.friend.note. A promoted field counts as the outer record's own: username is reported
  // under Person, not Params. The number's text is quoted when the target is numeric and left out
  // when it is a string. At the top level there is no field, so the message speaks of a Go value.
  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {R"({"id":"x"})", "json: cannot unmarshal string into Go struct field Person.id of type int64"},
      {R"({"count":1.5})", "json: cannot unmarshal number 1.5 into Go struct field Person.count of type int32"},
      {R"({"count":3000000000})",
       "json: cannot unmarshal number 3000000000 into Go struct field Person.count of type int32"},
      {R"({"friend":{"note":true}})",
       "json: cannot unmarshal bool into Go struct field Person.friend.note of type string"},
      {R"({"username":7})", "json: cannot unmarshal number into Go struct field Person.username of type string"},
      {R"([1])", "json: cannot unmarshal array into Go value of type testdata.Person"},
      {"", "unexpected end of JSON input"},
      {"  ", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    Person p;
    std::string err;
    EXPECT_FALSE(FromJson(c.in, &p, &err)) << c.in;
    EXPECT_EQ(err, c.err) << c.in;
  }
  // Decoding goes on past a mismatch, as Go's does.
  Person p;
  EXPECT_FALSE(FromJson(R"({"id":"x","note":"kept"})", &p));
  EXPECT_EQ(p.Note, "kept");
}

TEST(JsonTest, EnumReadersAndWriters) {
  // The last column is the re-encoded record when ok is true and the error text otherwise. A null
  // for the proto member leaves it unset, so the record writes {}, but a null inside protos
  // reaches the enum's reader and fails.
  struct Case {
    const char* in;
    bool ok;
    const char* err_or_out;
  } cases[] = {
      {R"({"proto":"kUDP"})", true, R"({"proto":"kUDP"})"},
      {R"({"proto":2})", false, "Invalid Transport Protocol 2"},
      {R"({"protos":[null]})", false, "Invalid Transport Protocol null"},
      {R"({"proto":"ktcp"})", false, "Invalid Transport Protocol ktcp"},
      {R"({"domain":"kAd"})", true, R"({"domain":"kAd"})"},
      {R"({"domain":"kNone"})", false, "Invalid Domain kNone"},
      {R"({"vault":"kArchival"})", true, R"({"vault":"kArchival"})"},
      {R"({"proto":null})", true, "{}"},
  };
  for (const Case& c : cases) {
    // The record is new for each case, so an enum value left by an earlier one cannot appear in
    // the output.
    Wire w;
    std::string err;
    bool ok = FromJson(c.in, &w, &err);
    EXPECT_EQ(ok, c.ok) << c.in << " " << err;
    if (ok)
      EXPECT_EQ(ToJsonString(w), c.err_or_out) << c.in;
    else
      EXPECT_EQ(err, c.err_or_out) << c.in;
  }
  // Lenient: an unknown name reads as -1, and writing it back fails.
  Wire w;
  // Reading succeeds here, so a caller that wants to reject unknown names cannot rely on the
  // decode result for this enum.
  ASSERT_TRUE(FromJson(R"({"vault":"kOther"})", &w));
  EXPECT_EQ(static_cast<int>(*w.Vault), -1);
  std::string out, err;
  EXPECT_FALSE(ToJson(w, &out, &err));
  EXPECT_EQ(err, "json: error calling MarshalJSON for type *testdata.Vault: Unknown vault type -1");

  // Delegating: numbers are taken unchecked, unknown names fail.
  Person p;
  // The null element of colors reads as kRed, while 42 is stored in color although no name belongs
  // to it.
  ASSERT_TRUE(FromJson(R"({"color":42,"colors":[null,"kBlue"]})", &p));
  EXPECT_EQ(static_cast<int>(*p.Color), 42);
  EXPECT_EQ(p.Colors, (Slice<Color>{Color::kRed, Color::kBlue}));
  // The value 42 got past the reader, so it is the writer that finds it has no name and fails the
  // whole record.
  EXPECT_FALSE(ToJson(p, &out, &err));
  EXPECT_EQ(err, "json: error calling MarshalJSON for type *testdata.Color: Unknown Color Type 42");
  EXPECT_FALSE(FromJson(R"({"color":"kPurple"})", &p, &err));
  EXPECT_EQ(err, R"(unrecognized enum Color value "kPurple")");
  // A fraction is no enum number, and the message quotes the literal text between backquotes.
  EXPECT_FALSE(FromJson(R"({"color":1.5})", &p, &err));
  EXPECT_EQ(err, "cannot unmarshal `1.5` into enum Color");
}

TEST(JsonTest, DominantFieldWins) {
  Shadow s;
  // Both the record itself and the Base inside its Filter have a tenantIds. The outer one hides
  // the inner, which must stay nil, while allUnderHierarchy has no rival and still reaches the
  // inner record.
  ASSERT_TRUE(FromJson(R"({"tenantIds":["own"],"allUnderHierarchy":true})", &s));
  EXPECT_EQ(s.TenantIds, (Slice<std::string>{"own"}));
  EXPECT_TRUE(s.Filter.Base.TenantIds.IsNil());
  EXPECT_EQ(s.Filter.Base.AllUnderHierarchy, true);
  // The promoted member comes before the record's own tenantIds, so the embedded fields keep their
  // place in the declaration order.
  EXPECT_EQ(ToJsonString(s), R"({"allUnderHierarchy":true,"tenantIds":["own"]})");
}

TEST(JsonTest, NamesSharedByEmbeddedRecords) {
  // Same depth, both tagged: neither is written or read.
  Clash c;
  c.Left.Shared = "l";
  c.Left.OnlyLeft = "a";
  c.Right.Shared = "r";
  c.Right.OnlyRight = "b";
  c.Own = "o";
  // Both sides hold a value for shared, yet it is dropped without an error. The clash touches that
  // one name: the other fields of Left and Right are still promoted.
  EXPECT_EQ(ToJsonString(c), R"({"onlyLeft":"a","onlyRight":"b","own":"o"})");
  Clash back;
  // On reading, the clashing name is treated like an unknown one: the call succeeds and neither
  // side is set.
  ASSERT_TRUE(FromJson(R"({"shared":"x","onlyLeft":"a","onlyRight":"b"})", &back));
  EXPECT_EQ(back.Left.Shared, "");
  EXPECT_EQ(back.Right.Shared, "");
  EXPECT_EQ(back.Left.OnlyLeft, "a");
  EXPECT_EQ(back.Right.OnlyRight, "b");
  // One record reached twice at the same depth: all its fields clash.
  Twice t;
  // Left is reached through WrapA and through WrapB at equal depth, so onlyLeft, which was fine in
  // Clash, now clashes with itself.
  t.WrapA.Left.OnlyLeft = "a";
  t.WrapB.Left.OnlyLeft = "b";
  t.Own = "o";
  EXPECT_EQ(ToJsonString(t), R"({"own":"o"})");
  Twice tb;
  ASSERT_TRUE(FromJson(R"({"onlyLeft":"x","own":"y"})", &tb));
  EXPECT_EQ(tb.WrapA.Left.OnlyLeft, "");
  EXPECT_EQ(tb.WrapB.Left.OnlyLeft, "");
  EXPECT_EQ(tb.Own, "y");
  // The shallower field wins, and keeps its place.
  Near n;
  n.Shared = "n";
  n.Left.Shared = "l";
  n.Left.OnlyLeft = "a";
  EXPECT_EQ(ToJsonString(n), R"({"shared":"n","onlyLeft":"a"})");
  Near nb;
  // The name is matched without regard to case, but that must not let it fall through to the
  // deeper field: it still goes to the shallow one.
  ASSERT_TRUE(FromJson(R"({"SHARED":"x"})", &nb));
  EXPECT_EQ(nb.Shared, "x");
  EXPECT_EQ(nb.Left.Shared, "");
  // At the same depth a tagged name beats an untagged one.
  Mix m;
  // X takes part under its tag, Shared, and so competes with the other record's field of that
  // name.
  m.TagL.X = "t";
  m.UntagR.Shared = "u";
  EXPECT_EQ(ToJsonString(m), R"({"Shared":"t"})");
  Mix mb;
  // The lower-case name has no exact match and still goes to the tagged field, so reading and
  // writing agree on the winner.
  ASSERT_TRUE(FromJson(R"({"shared":"x"})", &mb));
  EXPECT_EQ(mb.TagL.X, "x");
  EXPECT_EQ(mb.UntagR.Shared, "");
}

TEST(JsonTest, MaskedEncodingHidesSecretFields) {
  Params q;
  q.Username = "u";
  q.Password = "hunter2";
  // The value is replaced and the member stays, so a log still shows that a password was present.
  // The nil roles are written as usual.
  EXPECT_EQ(ToJsonString(q, {.mask_secrets = true}), R"({"username":"u","password":"****","roles":null})");
}

TEST(JsonTest, IndentLikeMarshalIndent) {
  // The string "x,y:{" holds a comma, a colon and a brace, which must not be taken for structure.
  // Empty arrays and objects stay closed on one line.
  EXPECT_EQ(IndentJson(R"({"a":[],"b":{},"c":[1,{"d":"x,y:{"}],"e":null})"),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": \"x,y:{\"\n    }\n  ],\n"
            "  \"e\": null\n}");
  EXPECT_EQ(IndentJson("[]"), "[]");
}

TEST(JsonTest, MaskJsonSecretsByMemberName) {
  // The whole value is replaced whatever its type: the object under newKey, the number under
  // accessToken and the null under SecretAccessKey all become "****". Members with ordinary names,
  // such as nested and list, are kept and searched further down.
  EXPECT_EQ(MaskJsonSecrets(R"({"username":"u","password":"p","nested":{"otpCode":"1","newKey":{"x":1},)"
                            R"("list":[{"accessToken":5,"SecretAccessKey":null}]},"Credentials":"c"})"),
            R"({"username":"u","password":"****","nested":{"otpCode":"****","newKey":"****",)"
            R"("list":[{"accessToken":"****","SecretAccessKey":"****"}]},"Credentials":"****"})");
  EXPECT_EQ(MaskJsonSecrets("password=hunter2"), "<16 bytes, not JSON>");
  // An empty text gives an empty text, not a note about 0 bytes.
  EXPECT_EQ(MaskJsonSecrets(""), "");
}

TEST(JsonTest, IntegerMapKeysAsTexts) {
  IntKeys k;
  // By number 9 would come first, but as texts "10" sorts before "9" because '1' is less than '9'.
  ASSERT_TRUE(FromJson(R"({"byId":{"10":"a","9":"b"}})", &k));
  EXPECT_EQ(ToJsonString(k), R"({"byId":{"10":"a","9":"b"}})");  // Go sorts the key texts
}

TEST(JsonTest, Base64) {
  std::string out, err;
  EXPECT_EQ(Base64Encode("hello"), "aGVsbG8=");
  ASSERT_TRUE(Base64Decode("aGVsbG8=", &out, &err));
  EXPECT_EQ(out, "hello");
  EXPECT_FALSE(Base64Decode("aGVsbG8", &out, &err));
  // Go's decoder names the first byte that does not fit its quantum.
  struct {
    // Line breaks inside the text are skipped. In "aGVsbG==" the last letter leaves the bits 0110
    // over, which are dropped without an error. A last group that simply stops is reported at its
    // start, so the seven letters of "aGVsbG8" give 4, whereas one that stops after its first '='
    // is reported at the end of the text, 7.
    const char* in;
    const char* out;  // nullptr: fails with err
    const char* err;
  } cases[] = {
      {"", "", ""},
      {"aGVs\r\nbG8=", "hello", ""},
      {"aGVsbG==", "hell", ""},
      {"aGVsbG8", nullptr, "illegal base64 data at input byte 4"},
      {"not base64!", nullptr, "illegal base64 data at input byte 3"},
      {"aGVsbG8=x", nullptr, "illegal base64 data at input byte 8"},
      {"aGVsbG=8", nullptr, "illegal base64 data at input byte 6"},
      {"aGVsbG=", nullptr, "illegal base64 data at input byte 7"},
      {"=", nullptr, "illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    std::string o, e;
    EXPECT_EQ(Base64Decode(c.in, &o, &e), c.out != nullptr) << c.in;
    if (c.out) { EXPECT_EQ(o, c.out) << c.in; }
    else EXPECT_EQ(e, c.err) << c.in;
  }
  Person p;
  // The base64 error comes through as it is, without the field name a type mismatch would carry.
  EXPECT_FALSE(FromJson(R"({"blob":"!!!!"})", &p, &err));
  EXPECT_EQ(err, "illegal base64 data at input byte 0");
}


// Strings decode as Go's decoder decodes them: every byte that starts no
// valid UTF-8 sequence and every unpaired surrogate escape becomes U+FFFD.
TEST(JsonTest, InvalidTextDecodesToReplacementCharacter) {
  struct Case {
    std::string in;  // the JSON string literal
    std::string want;
  } cases[] = {
      {"\"caf\xe9\"", "caf\xef\xbf\xbd"},                                   // Latin-1 byte
      {"\"\xe2\x82\"", "\xef\xbf\xbd\xef\xbf\xbd"},                          // cut sequence
      {"\"\xc0\xaf\"", "\xef\xbf\xbd\xef\xbf\xbd"},                          // overlong
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},          // surrogate in UTF-8
      {R"("\ud800")", "\xef\xbf\xbd"},                                        // lone high
      {R"("\udc00x")", "\xef\xbf\xbdx"},                                      // lone low
      {R"("\ud800\u0041")", "\xef\xbf\xbd" "A"},                               // high, then no low
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},                              // a pair
      {R"("\u00e9\/\b")", "\xc3\xa9/\b"},
  };
  for (const Case& c : cases) {
    Person p;
    std::string err;
    ASSERT_TRUE(FromJson(R"({"note":)" + c.in + "}", &p, &err)) << c.in << ": " << err;
    EXPECT_EQ(p.Note, c.want) << c.in;
  }
}

// A json.RawMessage holds the exact bytes of its value and is written back
// compacted, numbers and repeated names untouched.
TEST(JsonTest, RawMessageKeepsItsBytes) {
  struct Case {
    const char* in;
    const char* held;
    const char* written;
  } cases[] = {
      {"123456789012345678901234567890", "123456789012345678901234567890",
       "123456789012345678901234567890"},
      {"1e5", "1e5", "1e5"},
      {"1e400", "1e400", "1e400"},
      {"-0", "-0", "-0"},
      {R"({ "a" : 1 , "a" : [ 2.50 ] })", R"({ "a" : 1 , "a" : [ 2.50 ] })", R"({"a":1,"a":[2.50]})"},
      {R"("<\u00e9> \ud800")", R"("<\u00e9> \ud800")", R"("\u003c\u00e9\u003e \ud800")"},
  };
  for (const Case& c : cases) {
    Person p;
    std::string err;
    // The blanks around the value belong to the enclosing object, so they must not appear in what
    // is held.
    ASSERT_TRUE(FromJson(std::string(R"({"extra": )") + c.in + " }", &p, &err)) << c.in << ": " << err;
    EXPECT_EQ(p.Extra.json, c.held) << c.in;
    EXPECT_EQ(Enc(p), std::string(R"({"id":0,"score":0,"labels":null,"extra":)") + c.written +
                          R"(,"NoTag":null})")
        << c.in;
  }
}

// interface{} values are what Go's map[string]interface{} and float64 give.
TEST(JsonTest, InterfaceValuesAsGoHoldsThem) {
  // 9223372036854775807 has no exact double; the nearest is 2^63, whose shortest digits are
  // 9223372036854776000. The byte 0xff was already decoded to U+FFFD, which is valid text, so it
  // is written as its three bytes and not as an escape.
  struct Case {
    const char* in;
    const char* written;
  } cases[] = {
      {"9223372036854775807", "9223372036854776000"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"100000000000000000000", "100000000000000000000"},
      {"1e5", "100000"},
      {R"({"b":1,"a":true,"b":2})", R"({"a":true,"b":2})"},
      {"[-0,1E-7,\"\xff\"]", "[-0,1e-7,\"\xef\xbf\xbd\"]"},
  };
  for (const Case& c : cases) {
    Person p;
    std::string err;
    ASSERT_TRUE(FromJson(std::string(R"({"any":)") + c.in + "}", &p, &err)) << c.in << ": " << err;
    EXPECT_EQ(Enc(p), std::string(R"({"id":0,"score":0,"labels":null,"any":)") + c.written +
                          R"(,"NoTag":null})")
        << c.in;
  }
  Person p;
  std::string err;
  // Unlike a raw value, an interface{} needs a float64, so the overflow fails the decode. The
  // message names the field and float64, not the field's own type.
  EXPECT_FALSE(FromJson(R"({"any":[1e400]})", &p, &err));
  EXPECT_EQ(err, "json: cannot unmarshal number 1e400 into Go struct field Person.any of type float64");
}

TEST(JsonTest, FloatFieldsDecodeAsParseFloat) {
  Person p;
  std::string err;
  ASSERT_TRUE(FromJson(R"({"score":-0})", &p, &err)) << err;
  EXPECT_TRUE(std::signbit(p.Score));
  // Too small a number rounds to zero and is accepted, whereas 1e400 below overflows and is
  // refused.
  ASSERT_TRUE(FromJson(R"({"score":1e-400})", &p, &err)) << err;
  EXPECT_EQ(p.Score, 0);
  ASSERT_TRUE(FromJson(R"({"score":123456789012345678901234567890})", &p, &err)) << err;
  EXPECT_EQ(p.Score, 1.2345678901234568e29);
  EXPECT_FALSE(FromJson(R"({"score":1e400})", &p, &err));
  EXPECT_EQ(err, "json: cannot unmarshal number 1e400 into Go struct field Person.score of type float64");
  // 1e2 equals 100, but an integer field takes integer literals and refuses an exponent. The next
  // value is 2^63, one more than int64 can hold.
  EXPECT_FALSE(FromJson(R"({"id":1e2})", &p, &err));
  EXPECT_EQ(err, "json: cannot unmarshal number 1e2 into Go struct field Person.id of type int64");
  EXPECT_FALSE(FromJson(R"({"id":9223372036854775808})", &p, &err));
  EXPECT_EQ(err,
            "json: cannot unmarshal number 9223372036854775808 into Go struct field Person.id of type int64");
}

TEST(JsonTest, ShortestFloatDigits) {
  // The two formats share their digits and differ in the exponent: 1e22 is short in JSON and
  // written out in full by FormatFloatF. 16777217 is 2^24 + 1, which a 32-bit float cannot hold,
  // so it is rounded to 16777216 before any digits are made.
  struct Case {
    double v;
    int bits;
    const char* json;   // encoding/json
    const char* fixed;  // strconv 'f', -1
  } cases[] = {
      {123456789012345683968.0, 64, "123456789012345680000", "123456789012345680000"},
      {1e20, 32, "100000000000000000000", "100000000000000000000"},
      {9223372036854775807.0, 64, "9223372036854776000", "9223372036854776000"},
      {1e22, 64, "1e+22", "10000000000000000000000"},
      {0.1, 32, "0.1", "0.1"},
      {16777217.0, 32, "16777216", "16777216"},
      {1e-7, 64, "1e-7", "0.0000001"},
      {-1.5e-10, 64, "-1.5e-10", "-0.00000000015"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatJsonFloat(c.v, c.bits), c.json) << c.v;
    EXPECT_EQ(FormatFloatF(c.v, c.bits), c.fixed) << c.v;
  }
}

TEST(JsonTest, SyntaxErrorsReadAsGos) {
  // cut: the text is a prefix of a value. Go reads the end of the input as
  // a blank, so a token cut short names ' '.
  struct Case {
    // An open string, array or object at the end gives "unexpected end of JSON input". A literal,
    // number or escape that stops halfway names ' ' instead, and both kinds count as cut. An 'x'
    // in the same place, as in "nulx", is an ordinary error, since no further input could repair
    // it.
    const char* in;
    const char* err;
    bool cut;
  } cases[] = {
      {"{", "unexpected end of JSON input", true},
      {R"({"id":1,)", "unexpected end of JSON input", true},
      {R"({"id":"cut)", "unexpected end of JSON input", true},
      {R"({"id":1,})", "invalid character '}' looking for beginning of object key string", false},
      {R"({"id" 1})", "invalid character '1' after object key", false},
      {R"({"id":1 "x":2})", "invalid character '\"' after object key:value pair", false},
      {"[1 2]", "invalid character '2' after array element", false},
      {"{} x", "invalid character 'x' after top-level value", false},
      {"nul", "invalid character ' ' in literal null (expecting 'l')", true},
      {"[t", "invalid character ' ' in literal true (expecting 'r')", true},
      {"nulx", "invalid character 'x' in literal null (expecting 'l')", false},
      {"-", "invalid character ' ' in numeric literal", true},
      {"-x", "invalid character 'x' in numeric literal", false},
      {"[1.", "invalid character ' ' after decimal point in numeric literal", true},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal", false},
      {"1e+", "invalid character ' ' in exponent of numeric literal", true},
      {"\"a\nb\"", "invalid character '\\n' in string literal", false},
      {R"("\q")", "invalid character 'q' in string escape code", false},
      {R"(["\)", "invalid character ' ' in string escape code", true},
      {R"("\u12x4")", "invalid character 'x' in \\u hexadecimal character escape", false},
      {R"({"id":"\u12)", "invalid character ' ' in \\u hexadecimal character escape", true},
      {"'a'", "invalid character '\\'' looking for beginning of value", false},
  };
  for (const Case& c : cases) {
    Person p;
    std::string err;
    EXPECT_FALSE(FromJson(c.in, &p, &err)) << c.in;
    EXPECT_EQ(err, c.err) << c.in;
    JsonDoc doc;
    // The error text is optional, and cut_short must be set even when nobody asks for it.
    EXPECT_FALSE(doc.Parse(c.in, nullptr)) << c.in;
    EXPECT_EQ(doc.cut_short(), c.cut) << c.in;
    // The same inside a list element whose nodes are not made.
    for (const std::string& in : {std::string(c.in), "[" + std::string(c.in), "[{\"k\":[" + std::string(c.in)}) {
      // The plain parse serves as the reference, not c.err, because the wrapping can change the
      // message: "{} x" after a '[' fails after an array element, not after the top-level value.
      // With the longest prefix the error lies inside an element that the deferring parse checks
      // without making nodes.
      std::string whole_err, deferred_err;
      EXPECT_FALSE(doc.Parse(in, &whole_err));
      // Copied now because the next Parse on the same document sets the flag anew.
      const bool cut = doc.cut_short();
      EXPECT_FALSE(doc.Parse(in, &deferred_err, /*defer_elements=*/true)) << in;
      EXPECT_EQ(deferred_err, whole_err) << in;
      EXPECT_EQ(doc.cut_short(), cut) << in;
    }
  }
}

// interface{} decodes every number, also one under a name given again
// later, and the first that does not fit (in the order of the text) fails
// the document.
TEST(JsonTest, OutOfRangeNumberUnderRepeatedNameFails) {
  // In the first case the later 1 would replace the bad number, yet the decode still fails. In the
  // second, 1e400 is reported although a sorts before b, so the check must follow the text and not
  // the sorted output. An empty err means the decode succeeds.
  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {R"({"a":-1e400,"a":1})", "json: cannot unmarshal number -1e400 into Go value of type float64"},
      {R"({"b":1e400,"a":[2e400]})", "json: cannot unmarshal number 1e400 into Go value of type float64"},
      {R"({"a":1,"a":2})", ""},
  };
  for (const Case& c : cases) {
    Any v;
    std::string err;
    EXPECT_EQ(FromJson(c.in, &v, &err), *c.err == 0) << c.in;
    EXPECT_EQ(err, c.err) << c.in;
  }
}

// Nesting from a peer is bounded: Go's 10000 levels decode, one more is a
// syntax error, and nothing on the way recurses per level.
TEST(JsonTest, DeepNestingIsBoundedNotFatal) {
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  Person p;
  std::string err;
  // The object around the value is a level of its own: 1 + 9999 makes the 10000 that are allowed,
  // and nested(10000) below makes 10001.
  ASSERT_TRUE(FromJson(R"({"any":)" + nested(9999) + "}", &p, &err)) << err;
  EXPECT_EQ(p.Any.json, nested(9999));
  EXPECT_EQ(Enc(p), R"({"id":0,"score":0,"labels":null,"any":)" + nested(9999) + R"(,"NoTag":null})");
  ASSERT_TRUE(FromJson(R"({"extra":)" + nested(9999) + "}", &p, &err)) << err;
  EXPECT_FALSE(FromJson(R"({"extra":)" + nested(10000) + "}", &p, &err));
  EXPECT_EQ(err, "invalid character '[' exceeded max depth");
  EXPECT_FALSE(FromJson(R"({"extra":)" + nested(40000) + "}", &p, &err));
  // 9000 arrays and one object stay within the limit, so masking must still reach the innermost
  // member.
  std::string deep = std::string(9000, '[') + R"({"password":"x"})" + std::string(9000, ']');
  EXPECT_EQ(MaskJsonSecrets(deep), std::string(9000, '[') + R"({"password":"****"})" + std::string(9000, ']'));
  // Text beyond the depth limit counts as not JSON, so masking gives the note with its length, 2 *
  // 40000 bytes, and none of the content.
  EXPECT_EQ(MaskJsonSecrets(nested(40000)), "<80000 bytes, not JSON>");
}


TEST(JsonTest, HtmlCharactersUnescapedOnRequest) {
  // A text holding a backslash before "u003c" is text, not an escape: it
  // stays as it was written either way.
  Person p;
  p.Labels = {{"q", "a<b>&c\\u003c"}};
  EXPECT_EQ(Enc(p), R"({"id":0,"score":0,"labels":{"q":"a\u003cb\u003e\u0026c\\u003c"},"NoTag":null})");
  std::string out, err;
  EncodeOptions o;
  // This leaves <, > and & as they are and nothing else: the backslash in the label is still
  // doubled, as JSON needs.
  o.escape_html = false;
  ASSERT_TRUE(ToJson(p, &out, &err, o)) << err;
  EXPECT_EQ(out, R"({"id":0,"score":0,"labels":{"q":"a<b>&c\\u003c"},"NoTag":null})");
}

// Texts that need no decoding are read in place; the others are decoded
// into the document, keys as values.
TEST(JsonDocTest, TextsInPlaceOrDecoded) {
  struct Case {
    // Valid UTF-8 outside ASCII is also expected in the document's own store, even though decoding
    // leaves its bytes unchanged.
    std::string literal, want;
    bool in_place;
  } cases[] = {
      {R"("plain text")", "plain text", true},
      {R"("")", "", true},
      {R"("tab\tand \"quotes\"")", "tab\tand \"quotes\"", false},
      {R"("\u00e9\ud83d\ude00")", "\xc3\xa9\xf0\x9f\x98\x80", false},
      {"\"\xc3\xa9t\xc3\xa9\"", "\xc3\xa9t\xc3\xa9", false},
      {"\"bad \xff byte\"", "bad \xef\xbf\xbd byte", false},
      {R"("\ud800 lone")", "\xef\xbf\xbd lone", false},
  };
  for (const Case& c : cases) {
    // The literal is used as a member name and as an array element, so both are decoded from one
    // parse. The text is declared before the document because the document's views may point into
    // it.
    const std::string text = "{" + c.literal + ":[" + c.literal + "]}";
    JsonDoc doc;
    std::string err;
    ASSERT_TRUE(doc.Parse(text, &err)) << text << ": " << err;
    // The root's first child is the array, which carries the member name in its key; the array's
    // first child is the string itself.
    const JsonDoc::Node& member = doc.node(doc.root().first);
    const JsonDoc::Node& value = doc.node(member.first);
    EXPECT_EQ(member.key, c.want) << c.literal;
    EXPECT_EQ(value.str, c.want) << c.literal;
    // A view into the source has its data pointer within the text's bytes; a decoded one points
    // into the document. For an empty text the pointer says nothing useful, so it is not checked.
    const bool in_text = value.str.data() >= text.data() && value.str.data() <= text.data() + text.size();
    if (!c.want.empty()) {
      EXPECT_EQ(in_text, c.in_place) << c.literal;
    }
  }
  JsonDoc doc;
  std::string err;
  EXPECT_FALSE(doc.Parse("[\"cut", &err));
  EXPECT_EQ(err, "unexpected end of JSON input");
  EXPECT_FALSE(doc.Parse("[\"a\x01\"]", &err));
  EXPECT_EQ(err, "invalid character '\\x01' in string literal");
}

// A deferring parse makes nodes down to the elements of the first lists;
// those keep their span and their number of children.
TEST(JsonDocTest, DeferredListElements) {
  // The blanks around [3,4] test that spans leave them out, and the inner lists under x and y must
  // make no nodes at all.
  const std::string text = R"({"a":[{"x":[1,{"y":2}]}, [3,4] ,5,"s"],"b":{"c":[{"d":"\u00e9"}]}})";
  JsonDoc whole, doc;
  ASSERT_TRUE(whole.Parse(text, nullptr));
  EXPECT_FALSE(whole.has_deferred());
  ASSERT_TRUE(doc.Parse(text, nullptr, /*defer_elements=*/true));
  EXPECT_TRUE(doc.has_deferred());
  EXPECT_LT(doc.size(), whole.size());
  struct Seen {
    std::string source;
    bool deferred;
    uint32_t count;
  };
  std::vector<Seen> seen;
  // Nodes follow the order in which their values start in the text, so this plain walk can be
  // compared with the list below by position.
  for (size_t i = 0; i < doc.size(); ++i) {
    const JsonDoc::Node& n = doc.node(i);
    seen.push_back({std::string(doc.Source(n)), n.deferred, n.count});
    if (n.deferred) {
      EXPECT_EQ(n.first, JsonDoc::kNone);
    }
  }
  // Numbers and strings in a list are never deferred, having no children to save. The object under
  // b is a member, not an element, so it is broken up as usual down to its own list.
  const std::vector<std::pair<std::string, bool>> want = {
      {text, false},
      {R"([{"x":[1,{"y":2}]}, [3,4] ,5,"s"])", false},
      {R"({"x":[1,{"y":2}]})", true},
      {"[3,4]", true},
      {"5", false},
      {R"("s")", false},
      {R"({"c":[{"d":"\u00e9"}]})", false},
      {R"([{"d":"\u00e9"}])", false},
      {R"({"d":"\u00e9"})", true},
  };
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].source, want[i].first) << i;
    EXPECT_EQ(seen[i].deferred, want[i].second) << i;
  }
  EXPECT_EQ(seen[1].count, 4u);
  // The element {"x":...} has no child nodes, yet it still reports its single member, and [3,4]
  // below reports two.
  EXPECT_EQ(seen[2].count, 1u);
  EXPECT_EQ(seen[3].count, 2u);
  EXPECT_EQ(doc.node(doc.root().first).key, "a");
}

// Lists are read one element at a time: what is read, the errors, and
// values that need a whole subtree (interface{}, raw) are the same as from
// one document; a list gets its room once.
TEST(JsonTest, ListElementsReadOneAtATime) {
  const std::string people =
      R"([{"username":"a","id":1,"score":2.5,"labels":{"k":"v"},"friends":[{"id":2,"friends":[{"id":3}]}]},)"
      R"(null,{"id":4,"extra":[{"z":1}, [2]],"any":[{"b":1,"a":[{"d":1,"c":2}]}],"colors":["kRed"]},)"
      R"({"ID":5,"quoted":"7","note":"\u00e9"}])";
  // Elements are held by pointer, so the null in the list stays a null element and is written back
  // as null.
  Slice<Ptr<Person>> list;
  std::string err;
  ASSERT_TRUE(FromJson(people, &list, &err)) << err;
  std::string out;
  ASSERT_TRUE(ToJson(list, &out, &err)) << err;
  EXPECT_EQ(out,
            R"([{"username":"a","roles":null,"id":1,"score":2.5,"labels":{"k":"v"},"friends":[{"id":2,"score":0,)"
            R"("labels":null,"friends":[{"id":3,"score":0,"labels":null,"NoTag":null}],"NoTag":null}],"NoTag":null},)"
            R"(null,{"id":4,"score":0,"labels":null,"colors":["kRed"],"extra":[{"z":1},[2]],)"
            R"("any":[{"a":[{"c":2,"d":1}],"b":1}],"NoTag":null},)"
            R"({"id":5,"score":0,"note":"é","labels":null,"NoTag":null,"quoted":"7"}])");
  // No spare room: the slice was sized from the element count the parse gives, not grown step by
  // step. The same must hold for the nested friends list.
  EXPECT_EQ(list.capacity(), list.size());
  ASSERT_TRUE(list[0]);
  EXPECT_EQ(list[0]->Friends.capacity(), 1u);

  // The first mismatch names its field; later elements are still read.
  EXPECT_FALSE(FromJson(R"([{"id":1},{"friends":[{"id":"x"}]},{"id":"y"},{"id":9}])", &list, &err));
  // The path has no element index, and the later mismatch on "y" must not overwrite this first
  // error.
  EXPECT_EQ(err, "json: cannot unmarshal string into Go struct field Person.friends.id of type int64");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3]->Id, 9);

  // A whole list as interface{} and as raw text.
  Any any;
  ASSERT_TRUE(FromJson(R"([{"b":1,"a":2},[3,{"d":1e5,"c":2}]])", &any, &err)) << err;
  // The held text is already in interface{} form, sorted and with 1e5 as 100000, inside the
  // deferred elements too.
  EXPECT_EQ(any.json, R"([{"a":2,"b":1},[3,{"c":2,"d":100000}]])");
  EXPECT_FALSE(FromJson(R"([{"a":1},[{"b":1e400}]])", &any, &err));
  EXPECT_EQ(err, "json: cannot unmarshal number 1e400 into Go value of type float64");
  Raw raw;
  ASSERT_TRUE(FromJson(R"([ {"a" : 1} ])", &raw, &err)) << err;
  EXPECT_EQ(raw.json, R"([ {"a" : 1} ])");
}

// A list read one element at a time gives each element as a slice gets it,
// and fails where and as DecodeJson fails.
TEST(JsonTest, ListReaderReadsAsDecodeJson) {
  // starts is what Start returns, and read is how many elements Next hands out before the end or
  // the first failure. A syntax error in the second element already fails Start, so the whole text
  // is checked before any element is given. A type mismatch shows up only on reaching its element:
  // the fourth case gives one element and then stops.
  struct Case {
    std::string text;
    bool starts;
    size_t read;
  } cases[] = {
      {R"([{"id":1},null,{"ID":3,"friends":[{"id":4}]},{"any":[{"b":1,"a":2}]}])", true, 4},
      {"null", true, 0},
      {" [] ", true, 0},
      {R"([{"id":1},{"friends":[{"id":"x"}]},{"id":3}])", true, 1},
      {R"([{"id":1}, {"id":2])", false, 0},
      {R"({"id":1})", false, 0},
      {R"("x")", false, 0},
  };
  for (const auto& c : cases) {
    Slice<Ptr<Person>> whole;
    std::string want_err;
    // Decoding goes on past a mismatch, so whole has its full length even when this is false, and
    // can serve as the reference for the elements read before the failure.
    const bool whole_ok = FromJson(c.text, &whole, &want_err);
    Slice<Ptr<Person>> holder;
    JsonListReader reader(c.text, *TypeOf<Slice<Ptr<Person>>>(), &holder);
    std::string err;
    ASSERT_EQ(reader.Start(&err), c.starts) << c.text;
    if (!c.starts) {
      EXPECT_EQ(err, want_err) << c.text;
      continue;
    }
    // The size is known before the first element is read and counts those that will fail to decode
    // too.
    EXPECT_EQ(reader.size(), whole.size()) << c.text;
    size_t n = 0;
    // A null pointer ends the loop both at the end of the list and on a failure, so failed() has
    // to be asked afterwards. A null element is no such end: it comes as a pointer to an empty
    // Ptr.
    while (const void* e = reader.Next()) {
      std::string got, want;
      ASSERT_TRUE(ToJson(*static_cast<const Ptr<Person>*>(e), &got));
      ASSERT_TRUE(ToJson(whole[n], &want));
      EXPECT_EQ(got, want) << c.text << " element " << n;
      ++n;
    }
    EXPECT_EQ(n, c.read) << c.text;
    EXPECT_EQ(reader.failed(), !whole_ok) << c.text;
    if (!whole_ok) {
      EXPECT_EQ(reader.Error(), want_err) << c.text;
    }
    // Once finished or failed the reader stays so, and asking again gives no further element.
    EXPECT_EQ(reader.Next(), nullptr);
  }
}

}  // namespace
}  // namespace record::testdata
