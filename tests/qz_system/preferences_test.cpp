#include "qz_system/qz_preferences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <functional>
#include <locale>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/xml_test_util.h"

namespace {

using qz::Preference;
using qz::Preference_Base;
using qz::PreferenceElement;
using qz::PreferenceManager;
using qz::PreferenceProvider_File;
using qz::PreferenceProvider_String;
using qz::PreferencesElement;
using qz::PreferenceValues;
using qz::PreferenceWriter;
using qz::Ptr;
using qz_test::Thrown;
using qz_xml_test::ReadFile;
using qz_xml_test::TempFolder;
using qz_xml_test::Texts;
using qz_xml_test::ValueOf;
using qz_xml_test::WriteFile;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string kNs = "http://www.velmor.com/preference/2004/05";

std::string Document(const std::string& body) { return "<preferences xmlns='" + kNs + "'>" + body + "</preferences>"; }

// The values of a key as the store holds them; state 1 when it has none.
struct Stored {
  PreferenceValues values;
  Preference_Base::ValueState state;
};
Stored ValuesOf(const std::string& key) {
  Preference<PreferenceValues> preference("", key, PreferenceValues{"<none>"});
  return {preference.Get(), preference.GetValueState()};
}

// The names of the preferences of a written document, in order.
std::vector<std::string> WrittenNames(const std::string& text) {
  std::vector<std::string> names;
  static const std::regex name("<preference name=\"([^\"]*)\"");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) names.push_back((*it)[1]);
  return names;
}

// The files of a folder (to see that no temporary file stays behind).
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  qz::Dir dir(folder);
  for (std::string name; dir.NextChild(name);) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

class PreferencesTest : public testing::Test {
 protected:
  void SetUp() override {
    m_store = PreferenceManager::Get();
    ASSERT_NE(m_store, nullptr);
    m_store->Clear();
  }
  void TearDown() override { m_store->Clear(); }

  void Use(const std::string& text) { m_store->Register(new PreferenceProvider_String(text, "test")); }

  PreferenceManager* m_store = nullptr;
  TempFolder m_folder;
};

TEST_F(PreferencesTest, KeysFromSectionsAndNames) {
  struct Case {
    const char* section;
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {"Velmor/Memory", "/Limit", "/Velmor/Memory/Limit"},  {"/Velmor/Memory", "Limit", "/Velmor/Memory/Limit"},
      {"//Velmor/Memory/", "//Limit", "/Velmor/Memory/Limit"}, {"", "X", "/X"},
      {"/", "X", "/X"},                                       {"///", "X", "/X"},
      {"Velmor/", "Logging/Flush", "/Velmor/Logging/Flush"},   {"a//b", "c", "/a//b/c"},
  };
  for (const Case& c : cases) {
    Preference<int> preference(c.section, c.name, 0);
    EXPECT_EQ(preference.Key(), c.key) << c.section << " + " << c.name;
  }
}

TEST_F(PreferencesTest, MergesTwoFilesIntoKeysAndValues) {
  const std::string a = m_folder / "a.xml";
  const std::string b = m_folder / "b.xml";
  WriteFile(a, "<?xml version='1.0'?>\n" + Document(R"(
  <section name="Velmor">
    <section name="General">
      <preference name="Includes" multivalue="true">
        <value>one.xml</value>
        <value> two.xml </value>
        <value>three.xml</value>
      </preference>
      <preference name="Title" value="from a"/>
    </section>
    <preference name="Before" value="1"/>
    <section name="Logging"/>
    <preference name="Logging/FlushPeriodSeconds" value=" 5 "/>
    <section name="/Memory">
      <preference name="Max" section="/Hard">64</preference>
    </section>
  </section>
  <preference name="Velmor/General/Kept" value="a only"/>
  <preference name="Spaces" xml:space="preserve" value="  padded  "/>
  <preference name="Trimmed">
     text with  inner  blanks
  </preference>
  <preference name="Blanks" value="   "/>
  <preference name="Empty"/>
  <preference name="Both" value="abc">def</preference>
  <preference name="/A/b" value="lower"/>
  <preference name="/A/B" value="upper"/>
)"));
  WriteFile(b, Document(R"(
  <preference name="Velmor/General/Includes" multivalue="true"><value>x.xml</value><value>y.xml</value></preference>
  <preference name="Title" section="Velmor/General" value="from b"/>
  <section name="Velmor/General"><preference name="New" value="b"/></section>
)"));

  Preference<int> flush("Velmor/Logging", "FlushPeriodSeconds", 1);
  Preference<int> untouched("Velmor/X", "N", 5);
  m_store->Register(new PreferenceProvider_File(a));
  m_store->Register(new PreferenceProvider_File(m_folder / "missing.xml"));
  m_store->Register(new PreferenceProvider_File(b));
  {
    qz::LogMessagesCollector errors(qz::LogMessageLevel::Warning);
    m_store->Apply();
    EXPECT_THAT(Texts(errors), IsEmpty());  // the missing file is skipped silently
  }

  struct Expected {
    const char* key;
    PreferenceValues values;
  };
  const Expected expected[] = {
      {"/Velmor/General/Includes", {"x.xml", "y.xml"}},  // b's list replaces a's three
      {"/Velmor/General/Title", {"from b"}},
      {"/Velmor/General/Kept", {"a only"}},
      {"/Velmor/General/New", {"b"}},
      {"/Velmor/Before", {"1"}},  // the empty section between changed nothing
      {"/Velmor/Logging/FlushPeriodSeconds", {"5"}},
      {"/Velmor/Memory/Hard/Max", {"64"}},
      {"/Spaces", {"  padded  "}},
      {"/Trimmed", {"text with  inner  blanks"}},
      {"/Blanks", {"   "}},
      {"/Empty", {}},
      {"/Both", {"abc", "def"}},
      {"/A/b", {"lower"}},  // keys of the store keep their case
      {"/A/B", {"upper"}},
  };
  for (const Expected& e : expected) {
    Stored stored = ValuesOf(e.key);
    EXPECT_EQ(stored.values, e.values) << e.key;
    EXPECT_EQ(stored.state, Preference_Base::ValueState_Stored) << e.key;
  }
  EXPECT_EQ(ValuesOf("/Velmor/Logging/Flush").state, Preference_Base::ValueState_Default);

  // Registered before Apply: the store's value or the default.
  EXPECT_EQ(flush.Get(), 5);
  EXPECT_EQ(flush.GetValueState(), Preference_Base::ValueState_Stored);
  EXPECT_EQ(untouched.Get(), 5);
  EXPECT_EQ(untouched.GetValueState(), Preference_Base::ValueState_Default);
  // Made after Apply: the value at once.
  Preference<std::string> title("/Velmor/General/", "Title", "none");
  EXPECT_EQ(title.Get(), "from b");
  Preference<int> empty("", "Empty", 3);
  EXPECT_EQ(empty.Get(), 0);
  EXPECT_EQ(empty.GetValueState(), Preference_Base::ValueState_Stored);

  EXPECT_THAT(m_store->GetChildrenKeys("Velmor"), ElementsAre("Before", "General", "Logging", "Memory"));
  EXPECT_THAT(m_store->GetChildrenKeys("/Velmor/General/"), ElementsAre("Includes", "Kept", "New", "Title"));
  EXPECT_THAT(m_store->GetChildrenKeys(""), ElementsAre("A", "Blanks", "Both", "Empty", "Spaces", "Trimmed", "Velmor"));

  // The merged document: one preference per key regardless of case, named by
  // its path, in the order keys first appeared.
  std::ostringstream merged;
  m_store->XmlWriteToStream(merged, 0, "merged.xml");
  EXPECT_THAT(WrittenNames(merged.str()),
              ElementsAre("Velmor/General/Includes", "Velmor/General/Title", "Velmor/Before",
                          "Velmor/Logging/FlushPeriodSeconds", "Velmor/Memory/Hard/Max", "Velmor/General/Kept", "Spaces",
                          "Trimmed", "Blanks", "Empty", "Both", "A/B", "Velmor/General/New"));
  EXPECT_NE(merged.str().find("source_file_uri=\"" + b + "\""), std::string::npos);

  m_store->Clear();
  EXPECT_THAT(m_store->GetChildrenKeys("/"), IsEmpty());
  EXPECT_EQ(flush.Get(), 5);  // until the next Apply
  m_store->Apply();
  EXPECT_EQ(flush.Get(), 1);
  EXPECT_EQ(flush.GetValueState(), Preference_Base::ValueState_Default);
}

TEST_F(PreferencesTest, KeyPathsAgreeHoweverTheyAreWritten) {
  for (const char* body : {
           "<section name='Velmor'><section name='General'><preference name='Includes' value='v'/></section></section>",
           "<preference name='Velmor/General/Includes' value='v'/>",
           "<preference name='Includes' section='Velmor/General' value='v'/>",
           "<section name='Velmor/'><preference name='Includes' section='//General/' value='v'/></section>",
           "<section name='//'><preference name='/Velmor/General/Includes' value='v'/></section>",
       }) {
    m_store->Clear();
    Use(Document(body));
    m_store->Apply();
    EXPECT_THAT(m_store->GetChildrenKeys("/Velmor/General"), ElementsAre("Includes")) << body;
    EXPECT_EQ(ValuesOf("/Velmor/General/Includes").values, PreferenceValues{"v"}) << body;
  }
  m_store->Clear();
  Use("<preferences xmlns='" + kNs + "'/>");
  m_store->Apply();
  EXPECT_THAT(m_store->GetChildrenKeys("/"), IsEmpty());
}

// Reads a preference of type T and shows its value, or the failure's type and value.
template <class T>
std::string Show(const T& value) {
  std::ostringstream text;
  text << value;
  return text.str();
}
template <>
std::string Show(const bool& value) { return value ? "true" : "false"; }
template <>
std::string Show(const PreferenceValues& values) {
  std::string text;
  for (const std::string& value : values) text += "[" + value + "]";
  return text;
}
template <class T>
std::string ReadAs(const std::string& name) {
  try {
    Preference<T> preference("Typed", name, typename Preference<T>::ValueType());
    if constexpr (std::is_same_v<T, char*>) return preference.Get() == nullptr ? "null" : preference.Get();
    else return Show(preference.Get());
  } catch (const qz::ExceptionType& e) {
    return "error " + qz_test::Value(e, "Type") + " " + qz_test::Value(e, "Value");
  }
}

TEST_F(PreferencesTest, TypedParsing) {
  struct Case {
    const char* name;
    const char* stored;  // null: the list <value/> (one empty text)
    std::function<std::string(const std::string&)> read;
    const char* shown;
    bool badBool;
  };
  const Case cases[] = {
      {"b1", "on", ReadAs<bool>, "true", false},
      {"b2", "Yes", ReadAs<bool>, "false", true},
      {"b3", "TRUE", ReadAs<bool>, "false", true},
      {"b4", "1", ReadAs<bool>, "true", false},
      {"b5", "off", ReadAs<bool>, "false", false},
      {"b6", nullptr, ReadAs<bool>, "false", false},
      {"i1", "12x", ReadAs<int>, "error int32 12x", false},
      {"i2", "-2147483648", ReadAs<int>, "-2147483648", false},
      {"i3", "2147483648", ReadAs<int>, "error int32 2147483648", false},
      {"i4", nullptr, ReadAs<int>, "0", false},
      {"u1", "-1", ReadAs<unsigned int>, "error uint32 -1", false},
      {"u2", "4294967295", ReadAs<unsigned int>, "4294967295", false},
      {"l1", "42L", ReadAs<long long>, "42", false},
      {"l2", "9223372036854775808", ReadAs<long long>, "error int64 9223372036854775808", false},
      {"w1", "18446744073709551615", ReadAs<unsigned long long>, "18446744073709551615", false},
      {"w2", "x", ReadAs<unsigned long long>, "error uint64 x", false},
      {"s1", "some text", ReadAs<std::string>, "some text", false},
      {"c1", "chars", ReadAs<char*>, "chars", false},
      {"d1", "one", ReadAs<PreferenceValues>, "[one]", false},
  };
  std::string body;
  for (const Case& c : cases) {
    body += c.stored ? std::string("<preference name='") + c.name + "' value='" + c.stored + "'/>"
                     : std::string("<preference name='") + c.name + "' multivalue='true'><value/><value/></preference>";
  }
  Use(Document("<section name='Typed'>" + body + "</section>"));
  m_store->Apply();
  for (const Case& c : cases) {
    qz::LogMessagesCollector log(qz::LogMessageLevel::Info);
    EXPECT_EQ(c.read(c.name), c.shown) << c.name;
    size_t bad = 0;
    for (const std::string& text : Texts(log)) bad += text == "parse<bool> bad value";
    EXPECT_EQ(bad, c.badBool ? 1u : 0u) << c.name;
  }
}

TEST_F(PreferencesTest, OneBadValueDoesNotKeepOthersFromTheirValues) {
  Preference<int> before("P", "a", 1);
  Preference<int> bad("P", "bad", 3);
  Preference<bool> flag("P", "flag", false);
  Preference<std::string> text("P", "text", "old");
  Use(Document("<section name='P'><preference name='a' value='7'/><preference name='bad' value='12x'/>"
               "<preference name='flag' value='on'/><preference name='text' value='new'/></section>"));
  auto e = Thrown([&] { m_store->Apply(); });
  EXPECT_THAT(Texts(e), ElementsAre("The value '{Value}' is not expected for type '{Type}'"));
  EXPECT_EQ(qz_test::Value(e, "Type"), "int32");
  EXPECT_EQ(before.Get(), 7);
  EXPECT_TRUE(flag.Get());
  EXPECT_EQ(text.Get(), "new");
  EXPECT_EQ(bad.Get(), 3);
  EXPECT_EQ(bad.GetValueState(), Preference_Base::ValueState_Default);

  // Made while the store holds the bad value: the constructor fails and leaves
  // no registration behind (the next Apply would otherwise reach a dead object).
  auto made = Thrown([&] { Preference<int> late("P", "bad", 0); });
  EXPECT_EQ(qz_test::Value(made, "Value"), "12x");
  m_store->Clear();
  Use(Document("<preference name='P/bad' value='8'/>"));
  m_store->Apply();
  EXPECT_EQ(bad.Get(), 8);
}

TEST_F(PreferencesTest, AMalformedDocumentStopsApplyWithoutChangingPreferences) {
  Preference<int> value("M", "v", 1);
  Use(Document("<preference name='M/v' value='2'/>"));
  m_store->Apply();
  ASSERT_EQ(value.Get(), 2);
  m_store->Clear();
  Use(Document("<preference name='M/v' value='3'/>"));
  Use(Document("<other/><preference name='M/v' value='4'/>"));
  EXPECT_THAT(Texts(Thrown([&] { m_store->Apply(); })), ElementsAre("expected start element is not found"));
  EXPECT_EQ(value.Get(), 2);
  EXPECT_EQ(ValuesOf("/M/v").values, PreferenceValues{"3"});  // what was merged before stays
}

TEST_F(PreferencesTest, EveryLivePreferenceOfAKeyIsRegistered) {
  Preference<int> first("S", "k", 1);
  {
    Preference<int> second("/S/", "/k", 2);
    Use(Document("<preference name='S/k' value='9'/>"));
    m_store->Apply();
    EXPECT_EQ(first.Get(), 9);
    EXPECT_EQ(second.Get(), 9);
  }
  // The second is gone; the first stays registered.
  m_store->Clear();
  Use(Document("<preference name='S/k' value='10'/>"));
  m_store->Apply();
  EXPECT_EQ(first.Get(), 10);
}

TEST_F(PreferencesTest, TextPreferencesNeverDangle) {
  Preference<char*> text("C", "t", "default");
  Use(Document("<preference name='C/t' value='first'/>"));
  m_store->Apply();
  const char* first = text.Get();
  EXPECT_STREQ(first, "first");
  m_store->Clear();
  EXPECT_STREQ(first, "first");
  Use(Document("<preference name='C/t' value='second'/>"));
  m_store->Apply();
  EXPECT_STREQ(text.Get(), "second");
  EXPECT_STREQ(first, "first");
  m_store->Clear();
  m_store->Apply();
  EXPECT_STREQ(text.Get(), "default");
  EXPECT_TRUE(text == text.Get());
}

// Four threads read a string and a text preference while this thread applies
// new values; each read sees one whole value. Run under the thread sanitizer
// to check the locking.
TEST_F(PreferencesTest, ReadingWhileAnotherThreadApplies) {
  Preference<std::string> shared("Race", "Value", "initial");
  Preference<char*> sharedText("Race", "Text", "initial");
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<long> reads{0};
  auto whole = [](const std::string& v) { return v == "initial" || v.rfind("value-", 0) == 0; };
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      do {
        if (!whole(shared.Get())) ++torn;
        if (!whole(sharedText.Get())) ++torn;
        ++reads;
      } while (!done.load());
    });
  }
  const int rounds = 200;
  for (int round = 0; round < rounds; ++round) {
    m_store->Clear();
    const std::string value = "value-" + std::to_string(round) + std::string(static_cast<size_t>(round % 7) * 40, 'x');
    Use(Document("<section name='Race'><preference name='Value' value='" + value + "'/><preference name='Text' value='" +
                 value + "'/></section>"));
    m_store->Apply();
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(reads.load(), 4);
  EXPECT_EQ(shared.Get().rfind("value-199", 0), 0u);
}

// ---- The document classes

TEST(PreferenceDocument, StrictReadingOfAWholeDocument) {
  Ptr<PreferencesElement> document(new PreferencesElement);
  document->XmlReadFromBuffer(
      Document("<preference name='a' value='abc'>def</preference>"
               "<preference name='m' multivalue='true'><value>1</value> <value>2</value><value>3</value></preference>"
               "<preference name='e' multivalue='true'/>"
               "<preference name='joined'><value>x</value><value>y</value></preference>"
               "<section name='s' section='/'><preference name='p' value='1'/><section name='t'/></section>"
               "<section name='u'/>"),
      "doc.xml");
  const auto& preferences = document->GetPreferences();
  ASSERT_EQ(preferences.GetSize(), 4u);
  EXPECT_EQ(preferences.GetObjectByName("A")->GetValues(), (PreferenceValues{"abc", "def"}));
  EXPECT_EQ(preferences.GetObjectByName("m")->GetValues(), (PreferenceValues{"1", "2", "3"}));
  EXPECT_EQ(preferences.GetObjectByName("e")->GetValues(), PreferenceValues{});
  EXPECT_EQ(preferences.GetObjectByName("joined")->GetValues(), PreferenceValues{"xy"});
  ASSERT_EQ(document->GetSections().GetSize(), 2u);
  auto section = document->GetSections().GetObjectByName("s");
  EXPECT_EQ(section->GetPreferences().GetSize(), 1u);
  EXPECT_EQ(section->GetSections().GetObjectByPos(0)->GetName(), "t");
  EXPECT_EQ(section->GetParent(), document.Get());
  EXPECT_EQ(preferences.GetObjectByName("m")->GetValueList().GetObjectByPos(2)->GetParent(),
            preferences.GetObjectByName("m").Get());

  struct Case {
    std::string document;
    const char* failure;
  };
  const Case cases[] = {
      {Document("<section name='s'/><preference name='p'/>"), "expected start element is not found"},
      {Document("<section name='s'><section name='t'/><preference name='p'/></section>"),
       "expected start element is not found"},
      {Document("<other/>"), "expected end element is not found"},
      {Document("<preference name='p'/><other/>"), "expected start element is not found"},
      {Document("<preference name='x'/><preference name='X'/>"),
       "Duplicate object: '{name}' at line {line} in file {file}"},
      {Document("<preference/>"), "can't read required attribute"},
      {Document("<section><preference name='p'/></section>"), "can't read required attribute"},
      {Document("<preference name='m' multivalue='true'><other/></preference>"), "expected start element is not found"},
      {Document("<preference name='p' multivalue='maybe'/>"), "The value '{Value}' is not expected for type '{Type}'"},
      {"<preferences><preference name='p'/></preferences>", "expected start element is not found"},
      {"<preferences xmlns='" + kNs + "'><preference xmlns='urn:other' name='p'/></preferences>",
       "expected end element is not found"},
  };
  for (const Case& c : cases) {
    Ptr<PreferencesElement> bad(new PreferencesElement);
    EXPECT_EQ(Texts(Thrown([&] { bad->XmlReadFromBuffer(c.document, "bad.xml"); })).at(0), c.failure) << c.document;
  }
}

TEST(PreferenceDocument, WrittenForms) {
  struct Case {
    PreferenceValues values;
    const char* space;
    const char* written;
  };
  const Case cases[] = {
      {{"one"}, "", "<preference name=\"k\" value=\"one\"/>"},
      {{"a\tb"}, "", "<preference name=\"k\" value=\"a&#9;b\"/>"},
      {{"line\nbreak"}, "", "<preference name=\"k\">line\nbreak</preference>"},
      {{"x", "y"}, "", "<preference name=\"k\" multivalue=\"true\"><value>x</value><value>y</value></preference>"},
      {{}, "", "<preference name=\"k\"/>"},
      {{""}, "", "<preference name=\"k\" value=\"\"/>"},
      {{" p "}, "preserve", "<preference name=\"k\" xml:space=\"preserve\" value=\" p \"/>"},
  };
  for (const Case& c : cases) {
    Ptr<PreferencesElement> document(new PreferencesElement);
    Ptr<PreferenceElement> element(new PreferenceElement("/k"));
    element->SetValues(c.values);
    element->SetSpace(c.space);
    document->PutPreference(element);
    const std::string text = document->XmlWriteToBuffer(false, "");
    EXPECT_EQ(text, "<preferences xmlns=\"" + kNs + "\">" + c.written + "</preferences>");
    // Read back: what was written, except that an empty single value is no value.
    Ptr<PreferencesElement> back(new PreferencesElement);
    back->XmlReadFromBuffer(text, "");
    PreferenceValues expected = c.values == PreferenceValues{""} ? PreferenceValues{} : c.values;
    EXPECT_EQ(back->GetPreferences().GetObjectByName("k")->GetValues(), expected) << text;
  }

  Ptr<PreferencesElement> document(new PreferencesElement);
  Ptr<PreferenceElement> kept(new PreferenceElement("keep"));
  kept->SetSpace("keep");
  document->PutPreference(kept);
  auto e = Thrown([&] { document->XmlWriteToBuffer(false, ""); });
  EXPECT_THAT(Texts(e), ElementsAre("attribute \"xml:space\" has illegal value"));
  EXPECT_EQ(ValueOf(e, 0, "xml:space"), "keep");
}

TEST(PreferenceDocument, TrimmingTakesOnlyFourBlanks) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      {" \t x y \r\n", "x y"}, {"\vx\f", "\vx\f"}, {" \v ", "\v"}, {"   ", "   "}, {"\n", "\n"}, {"", ""},
  };
  for (const Case& c : cases) {
    Ptr<PreferenceElement> element(new PreferenceElement("k"));
    element->SetValues(PreferenceValues{c.text, "keep"});
    EXPECT_EQ(element->GetValues(), (PreferenceValues{c.trimmed, "keep"})) << c.text;
    EXPECT_EQ(element->GetValueList().GetValueText(0), c.text);  // the document keeps the text
    element->SetSpace("preserve");
    EXPECT_EQ(element->GetValues(), (PreferenceValues{c.text, "keep"})) << c.text;
    element->SetSpace("Preserve");
    EXPECT_EQ(element->GetValues().front(), c.trimmed);
  }
  Ptr<PreferenceElement> element(new PreferenceElement("k"));
  auto e = Thrown([&] { element->GetValueList().GetValueText(0); });
  EXPECT_THAT(Texts(e), ElementsAre("index out of range"));
  EXPECT_EQ(ValueOf(e, 0, "index"), "0");
}

TEST(PreferenceDocument, PutReplacesInPlaceRegardlessOfCase) {
  Ptr<PreferencesElement> document(new PreferencesElement);
  document->PutPreferenceValue("A/B/X", "1");
  document->PutPreferenceValue("other", "2");
  document->PutPreferenceValue("/a/b/x", "3");
  ASSERT_EQ(document->GetPreferences().GetSize(), 2u);
  EXPECT_EQ(document->GetPreferences().GetObjectByPos(0)->GetName(), "a/b/x");
  EXPECT_EQ(document->GetPreferences().GetObjectByPos(0)->GetValues(), PreferenceValues{"3"});
  EXPECT_EQ(document->GetPreferences().GetObjectByPos(0)->GetKey(), "/a/b/x");
}

TEST(PreferenceDocument, SourceAttributesOnlyIntoAnotherFile) {
  TempFolder folder;
  const std::string a = folder / "a.xml";
  WriteFile(a, Document("\n<preference name='p' value='1'/>\n<section name='s' section='/'/>"));
  Ptr<PreferencesElement> document(new PreferencesElement);
  document->XmlReadFromFile(a);
  std::ostringstream intoB, intoA;
  document->XmlWriteToStream(intoB, false, folder / "b.xml");
  document->XmlWriteToStream(intoA, false, a);
  EXPECT_EQ(intoB.str(), "<preferences xmlns=\"" + kNs + "\"><preference name=\"p\" value=\"1\" source_file_uri=\"" + a +
                             "\" source_file_line=\"2\"/><section name=\"s\"/></preferences>");
  EXPECT_EQ(intoA.str(), "<preferences xmlns=\"" + kNs +
                             "\"><preference name=\"p\" value=\"1\"/><section name=\"s\"/></preferences>");
}

// ---- The writer

class PreferenceWriterTest : public testing::Test {
 protected:
  std::string File(const std::string& name) { return m_folder / name; }
  TempFolder m_folder;
};

TEST_F(PreferenceWriterTest, MergeKeepsOrderAndReplacesValues) {
  const std::string file = File("prefs.xml");
  WriteFile(file, Document("<preference name='a' value='1'/><section name='B'><preference name='b' value='2'/>"
                           "</section><preference name='s' xml:space='preserve' value=' sp '/>"));
  {
    PreferenceWriter writer(file.c_str(), true);
    writer.Write("/b/B", "new");
    writer.Write("c", PreferenceValues{"x", "y"});
  }
  const std::string written = ReadFile(file);
  EXPECT_EQ(written,
            "<preferences xmlns=\"" + kNs +
                "\">\n"
                " <preference name=\"a\" value=\"1\"/>\n"
                " <preference name=\"b/B\" value=\"new\"/>\n"
                " <preference name=\"s\" xml:space=\"preserve\" value=\" sp \"/>\n"
                " <preference name=\"c\" multivalue=\"true\">\n"
                "  <value>x</value>\n"
                "  <value>y</value>\n"
                " </preference>\n"
                "</preferences>\n");
  if (qz_xml_test::HaveTool("xmllint")) {
    EXPECT_EQ(qz_xml_test::Run("xmllint --noout --nonet '" + file + "'"), 0);
  }
  // Read back and written again: the same bytes.
  PreferenceWriter(file.c_str(), true).Close();
  EXPECT_EQ(ReadFile(file), written);
  EXPECT_THAT(FilesIn(m_folder.Path()), ElementsAre("prefs.xml"));

  // Without merge only what is written stays.
  {
    PreferenceWriter writer(file.c_str(), false);
    writer.Write("b/b", "alone");
  }
  EXPECT_THAT(WrittenNames(ReadFile(file)), ElementsAre("b/b"));
}

TEST_F(PreferenceWriterTest, KeysDifferingInCaseAreOnePreference) {
  std::string text;
  {
    PreferenceWriter writer(text, false);
    writer.Write("/A/X/Y", "first");
    writer.Write("a/x/y", "second");
  }
  EXPECT_EQ(text, "<preferences xmlns=\"" + kNs + "\">\n <preference name=\"a/x/y\" value=\"second\"/>\n</preferences>\n");
}

TEST_F(PreferenceWriterTest, ValuesOfEachTypeAsText) {
  struct Case {
    std::function<void(PreferenceWriter&)> write;
    const char* value;
  };
  const Case cases[] = {
      {[](PreferenceWriter& w) { w.Write<bool>("k", true); }, "true"},
      {[](PreferenceWriter& w) { w.Write<bool>("k", false); }, "false"},
      {[](PreferenceWriter& w) { w.Write<char>("k", 'q'); }, "q"},
      {[](PreferenceWriter& w) { w.Write<double>("k", 0.5); }, "0.5"},
      {[](PreferenceWriter& w) { w.Write<double>("k", 1234567.0); }, "1.23457e+06"},
      {[](PreferenceWriter& w) { w.Write<float>("k", 1.25f); }, "1.25"},
      {[](PreferenceWriter& w) { w.Write<int>("k", -3); }, "-3"},
      {[](PreferenceWriter& w) { w.Write<long>("k", 1234567890123L); }, "1234567890123"},
      {[](PreferenceWriter& w) { w.Write<unsigned int>("k", 4000000000u); }, "4000000000"},
      {[](PreferenceWriter& w) { w.Write("k", "literal"); }, "literal"},
      {[](PreferenceWriter& w) { w.Write("k", static_cast<const char*>(nullptr)); }, ""},
  };
  // A program may run with a German locale: no decimal comma, no digit groups.
  std::locale previous;
  try {
    std::locale::global(std::locale("de_DE.utf8"));
  } catch (const std::runtime_error&) {
  }
  for (const Case& c : cases) {
    std::string text;
    {
      PreferenceWriter writer(text, false);
      c.write(writer);
    }
    EXPECT_NE(text.find(std::string("<preference name=\"k\" value=\"") + c.value + "\"/>"), std::string::npos) << text;
  }
  std::locale::global(previous);
}

TEST_F(PreferenceWriterTest, StringAndStreamTargets) {
  const std::string original = Document("<preference name='old' value='1'/>");
  std::string text = original;
  {
    PreferenceWriter writer(text, true);
    writer.Write("new", "2");
  }
  EXPECT_EQ(text, "<preferences xmlns=\"" + kNs +
                      "\">\n <preference name=\"old\" value=\"1\"/>\n <preference name=\"new\" value=\"2\"/>\n</preferences>\n");

  std::string empty;
  PreferenceWriter failing;
  EXPECT_FALSE(Texts(Thrown([&] { failing.Open(empty, true); })).empty());
  EXPECT_FALSE(failing.IsOpened());

  std::stringstream stream(original + std::string(200, ' '));
  {
    PreferenceWriter writer(stream, true);
    writer.Write("s", "3");
  }
  const std::string rewritten = stream.str();
  EXPECT_EQ(rewritten.rfind("<preferences xmlns=\"" + kNs + "\">\n <preference name=\"old\" value=\"1\"/>\n"
                            " <preference name=\"s\" value=\"3\"/>\n</preferences>\n", 0),
            0u);
  EXPECT_EQ(rewritten.size(), original.size() + 200);  // not truncated

  std::ostringstream out;
  {
    PreferenceWriter writer(out);
    writer.Write("o", PreferenceValues{});
  }
  EXPECT_EQ(out.str(), "<preferences xmlns=\"" + kNs + "\">\n <preference name=\"o\"/>\n</preferences>\n");
}

TEST_F(PreferenceWriterTest, OpenCloseAndTheKeptDocument) {
  PreferenceWriter unopened;
  EXPECT_THAT(Texts(Thrown([&] { unopened.Write("k", "v"); })), ElementsAre("preference writer has no document"));
  unopened.Close();  // nothing to close

  std::string first, second;
  PreferenceWriter writer(first, false);
  writer.Write("a", "1");
  writer.Open(second, false);  // writes the pending document first
  EXPECT_THAT(WrittenNames(first), ElementsAre("a"));
  writer.Write("b", "2");
  writer.Close();
  EXPECT_FALSE(writer.IsOpened());
  writer.Write("late", "3");  // only the kept document changes
  EXPECT_THAT(WrittenNames(second), ElementsAre("b"));
  std::string third;
  writer.Open(third, false);
  writer.Close();
  EXPECT_THAT(WrittenNames(third), IsEmpty());
}

TEST_F(PreferenceWriterTest, FailuresLeaveTheFileAsItWas) {
  const std::string file = File("prefs.xml");
  const std::string original = Document("<preference name='a' value='1'/><preference name='b' xml:space='keep' value='2'/>");
  WriteFile(file, original);

  // An element that cannot be written, taken over from the file.
  {
    PreferenceWriter writer(file.c_str(), true);
    writer.Write("c", "3");
    EXPECT_THAT(Texts(Thrown([&] { writer.Close(); })), ElementsAre("attribute \"xml:space\" has illegal value"));
    EXPECT_TRUE(writer.IsOpened());
  }  // the destructor fails the same way, quietly
  EXPECT_EQ(ReadFile(file), original);

  // A failure half-way through writing (a preference without a name).
  WriteFile(file, Document("<preference name='a' value='1'/>"));
  const std::string before = ReadFile(file);
  {
    PreferenceWriter writer(file.c_str(), true);
    writer.Write("z", "1");
    writer.Write("", "no name");
    EXPECT_THAT(Texts(Thrown([&] { writer.Close(); })), ElementsAre("can't write required attribute"));
    EXPECT_FALSE(writer.IsOpened());
  }
  EXPECT_EQ(ReadFile(file), before);

  // An exception passing while the writer is destroyed.
  try {
    PreferenceWriter writer(file.c_str(), true);
    writer.Write("", "no name");
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadFile(file), before);

  // The target cannot be replaced (it is a folder).
  const std::string folder = File("folder.xml");
  qz::Dir::Create(folder);
  EXPECT_FALSE(Texts(Thrown([&] {
                 PreferenceWriter writer(folder.c_str(), false);
                 writer.Write("a", "1");
                 writer.Close();
               })).empty());
  EXPECT_TRUE(qz::Dir::Exist(folder));
  EXPECT_THAT(FilesIn(m_folder.Path()), ElementsAre("folder.xml", "prefs.xml"));

  PreferenceWriter noName;
  EXPECT_THAT(Texts(Thrown([&] { noName.Open(static_cast<const char*>(nullptr), false); })),
              ElementsAre("Can not open file '{Filename}' ('{Reason}')."));
}

TEST_F(PreferenceWriterTest, FileKeepsItsPermissionsAndLinks) {
  const std::string file = File("real.xml");
  const std::string link = File("link.xml");
  WriteFile(file, Document("<preference name='a' value='1'/>"));
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  {
    PreferenceWriter writer(link.c_str(), true);
    writer.Write("b", "2");
  }
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_THAT(WrittenNames(ReadFile(file)), ElementsAre("a", "b"));
}

TEST_F(PreferenceWriterTest, CFunctionsWriteOnePreferenceEach) {
  const std::string file = File("c.xml");
  const char* name = file.c_str();
  WriteBoolPreference(name, "k/bool", true);  // the file does not exist yet
  WriteCharPreference(name, "k/char", 'q');
  WriteCStrPreference(name, "k/cstr", "text");
  WriteDoublePreference(name, "k/double", 0.25);
  WriteFloatPreference(name, "k/float", 2.5f);
  WriteIntPreference(name, "k/int", -7);
  WriteLongPreference(name, "k/long", 123456789012L);
  WriteUnsignedPreference(name, "k/unsigned", 7u);
  WriteStrListPreference(name, "k/none", nullptr, 3);
  char x[] = "x", y[] = "y";
  char* entries[] = {x, nullptr, y};
  WriteStrListPreference(name, "k/list", entries, 3);
  WriteIntPreference(name, "/K/INT", 8);  // replaces k/int in its place
  EXPECT_EQ(ReadFile(file), "<preferences xmlns=\"" + kNs +
                                "\">\n"
                                " <preference name=\"k/bool\" value=\"true\"/>\n"
                                " <preference name=\"k/char\" value=\"q\"/>\n"
                                " <preference name=\"k/cstr\" value=\"text\"/>\n"
                                " <preference name=\"k/double\" value=\"0.25\"/>\n"
                                " <preference name=\"k/float\" value=\"2.5\"/>\n"
                                " <preference name=\"K/INT\" value=\"8\"/>\n"
                                " <preference name=\"k/long\" value=\"123456789012\"/>\n"
                                " <preference name=\"k/unsigned\" value=\"7\"/>\n"
                                " <preference name=\"k/none\"/>\n"
                                " <preference name=\"k/list\" multivalue=\"true\">\n"
                                "  <value>x</value>\n"
                                "  <value></value>\n"
                                "  <value>y</value>\n"
                                " </preference>\n"
                                "</preferences>\n");
  EXPECT_THAT(Texts(Thrown([&] { WriteIntPreference(nullptr, "k", 1); })),
              ElementsAre("Can not open file '{Filename}' ('{Reason}')."));
}

}  // namespace
