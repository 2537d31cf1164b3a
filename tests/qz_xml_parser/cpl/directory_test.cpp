// The CPL-to-CPX directory: its entry operations and mappings as a table of
// changes and the entries they leave, its failures, copies, and texts that
// must come back from writing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/cpl/cpl_cpx_directory.h"
#include "qz_xml_parser/cpl/cpl_test_util.h"

namespace {

using qz::CplCpxDirectory;
using qz::Ptr;
using qz_cpl_test::FailureText;
using qz_test::FirstValue;
using qz_test::Thrown;

// The entries section by section, in their order: "S[k=v k=w] T[a=1]".
std::string Dump(const CplCpxDirectory& directory) {
  std::string text;
  const CplCpxDirectory::SectionsList& sections = directory.GetSections();
  for (unsigned int i = 0; i < sections.GetSize(); ++i) {
    const auto& section = sections.GetObjectByPos(i);
    text += (i == 0 ? "" : " ") + section->GetName() + "[";
    bool first = true;
    for (const auto& [name, value] : section->GetValues()) {
      text += (first ? "" : " ") + name + "=" + value;
      first = false;
    }
    text += "]";
  }
  return text;
}

std::string Joined(const CplCpxDirectory::StringsList& texts) {
  std::string text;
  for (const std::string& t : texts) text += (text.empty() ? "" : ",") + t;
  return text;
}

Ptr<CplCpxDirectory> NewDirectory() { return Ptr<CplCpxDirectory>(new CplCpxDirectory()); }

TEST(Directory, ChangesLeaveTheseEntries) {
  struct Case {
    const char* what;
    std::function<void(CplCpxDirectory&)> change;
    const char* entries;
  };
  const Case cases[] = {
      {"Add twice keeps both", [](CplCpxDirectory& d) { d.Add("S", "k", "v"); d.Add("S", "k", "v"); }, "S[k=v k=v]"},
      {"AddUnique twice keeps one",
       [](CplCpxDirectory& d) { d.AddUnique("S", "k", "v"); d.AddUnique("S", "k", "v"); }, "S[k=v]"},
      {"AddUnique compares bytes and puts the pair after its name's others",
       [](CplCpxDirectory& d) { d.Add("S", "A", "v"); d.Add("S", "a", "w"); d.AddUnique("S", "a", "v"); },
       "S[A=v a=w a=v]"},
      {"Set replaces every entry of the name in any case",
       [](CplCpxDirectory& d) { d.Add("S", "K", "v"); d.Add("S", "k", "w"); d.Set("S", "k", "x"); }, "S[k=x]"},
      {"a section name in another case is the same section",
       [](CplCpxDirectory& d) { d.Add("S", "a", "1"); d.Add("s", "b", "2"); }, "S[a=1 b=2]"},
      {"entries sort by name without case, repeats in their order",
       [](CplCpxDirectory& d) { d.Add("S", "B", "1"); d.Add("S", "a", "2"); d.Add("S", "b", "3"); d.Add("S", "A", "4"); },
       "S[a=2 A=4 B=1 b=3]"},
      {"sections stay in their order of creation",
       [](CplCpxDirectory& d) { d.Add("T", "a", "1"); d.Add("S", "a", "1"); }, "T[a=1] S[a=1]"},
      {"removing a name's last entry removes the section",
       [](CplCpxDirectory& d) { d.Add("S", "k", "v"); d.Add("T", "k", "v"); d.Remove("s", "K"); }, "T[k=v]"},
      {"removing a pair compares bytes",
       [](CplCpxDirectory& d) { d.Add("S", "k", "v"); d.Add("S", "K", "v"); d.Remove("S", "k", "v"); }, "S[K=v]"},
      {"removals in a missing section do nothing",
       [](CplCpxDirectory& d) { d.Add("S", "k", "v"); d.Remove("T", "k"); d.Remove("T", "k", "v"); }, "S[k=v]"},
      {"Clear", [](CplCpxDirectory& d) { d.Add("S", "k", "v"); d.Clear(); }, ""},
      {"merging keeps repeats and makes missing sections",
       [](CplCpxDirectory& d) {
         Ptr<CplCpxDirectory> other = NewDirectory();
         other->Add("S", "k", "v"); other->Add("T", "a", "1");
         d.Add("s", "k", "v"); d.Add(other);
       },
       "s[k=v k=v] T[a=1]"},
      {"merging into itself doubles each entry once",
       [](CplCpxDirectory& d) { d.Add("S", "k", "v"); d.Add("S", "m", "w"); d.Add(&d); }, "S[k=v k=v m=w m=w]"},
      {"merging a directory sharing the sections doubles them once",
       [](CplCpxDirectory& d) {
         d.Add("S", "k", "v");
         Ptr<CplCpxDirectory> sharing(new CplCpxDirectory(d));
         d.Add(sharing);
       },
       "S[k=v k=v]"},
      {"removing another's entries compares pairs and drops emptied sections",
       [](CplCpxDirectory& d) {
         Ptr<CplCpxDirectory> other = NewDirectory();
         other->Add("S", "k", "v"); other->Add("T", "a", "1"); other->Add("U", "x", "y");
         d.Add("S", "k", "v"); d.Add("S", "K", "v"); d.Add("T", "a", "1"); d.Remove(other);
       },
       "S[K=v]"},
      {"removing its own entries empties it", [](CplCpxDirectory& d) { d.Add("S", "k", "v"); d.Remove(&d); }, ""},
      {"module mappings: each pair once, or repeated when distributed",
       [](CplCpxDirectory& d) {
         d.AddCplModuleMapping("m", "ws/p/m"); d.AddCplModuleMapping("m", "ws/p/m");
         d.AddCplDistributedModuleMapping("n", "ws/p/n"); d.AddCplDistributedModuleMapping("n", "ws/p/n");
       },
       "CplModuleToCpxModule[m=ws/p/m n=ws/p/n n=ws/p/n]"},
      {"stream mappings go both ways",
       [](CplCpxDirectory& d) { d.AddCplStreamMapping("a", "X"); d.AddCplDistributedStreamMapping("b", "X"); },
       "CplStreamToCpxStream[a=X b=X] CpxStreamToCplStream[X=a X=b]"},
      {"removing a stream mapping drops the plan stream's reverse entries of other streams too",
       [](CplCpxDirectory& d) {
         d.AddCplStreamMapping("a", "X"); d.AddCplDistributedStreamMapping("b", "X"); d.RemoveCplStreamMapping("a");
       },
       "CplStreamToCpxStream[b=X]"},
      {"containers and window debug streams, each pair once",
       [](CplCpxDirectory& d) {
         d.AddCpxModuleMapping("ws/p/m", "c1"); d.AddCpxModuleMapping("ws/p/m", "c1"); d.RemoveCplModuleMapping("z");
         d.AddWindowDebugStream("w", "w_debug"); d.AddWindowDebugStream("w", "w_debug");
       },
       "CpxModuleToCpxContainer[ws/p/m=c1] WindowDebugStreams[w=w_debug]"},
  };
  for (const Case& c : cases) {
    Ptr<CplCpxDirectory> directory = NewDirectory();
    c.change(*directory);
    EXPECT_EQ(Dump(*directory), c.entries) << c.what;
    // What was written reads back as it was.
    Ptr<CplCpxDirectory> copy = directory->Copy();
    EXPECT_EQ(Dump(*copy), c.entries) << c.what;
  }
}

TEST(Directory, LookupsIgnoreCaseAndFindAppends) {
  Ptr<CplCpxDirectory> d = NewDirectory();
  d->Add("S", "k", "1");
  d->Add("S", "K", "2");
  d->Add("S", "j", "3");
  CplCpxDirectory::StringsList texts{"kept"};
  EXPECT_TRUE(d->Find("s", "K", texts));
  EXPECT_EQ(Joined(texts), "kept,1,2");
  EXPECT_FALSE(d->Find("T", "k", texts));
  EXPECT_FALSE(d->Find("S", "x", texts));
  EXPECT_EQ(Joined(texts), "kept,1,2");
  EXPECT_EQ(Joined(d->Get("S", "k")), "1,2");
  EXPECT_EQ(d->Get("s").size(), 3u);
  EXPECT_TRUE(d->Has("s"));
  EXPECT_TRUE(d->Has("S", "J"));
  EXPECT_FALSE(d->Has("S", "x"));
  EXPECT_FALSE(d->Has("T", "k"));
  EXPECT_FALSE(d->IsEmpty());
  EXPECT_FALSE(d->IsEmpty("S"));
  EXPECT_TRUE(d->IsEmpty("T"));

  d->AddCplStreamMapping("a", "X");
  d->AddCpxModuleMapping("ws/p/m", "c1");
  EXPECT_EQ(Joined(d->GetCplStreamMapping("A")), "X");
  EXPECT_EQ(Joined(d->GetCpxStreamMapping("x")), "a");
  EXPECT_EQ(Joined(d->GetCpxModuleMapping("WS/p/m")), "c1");
  EXPECT_TRUE(d->HasCplStreamMapping("a"));
  EXPECT_TRUE(d->HasCpxModuleMapping("ws/p/m"));
  EXPECT_FALSE(d->HasCplModuleMapping("a"));
  EXPECT_EQ(d->GetAllCplStreamMappings().size(), 1u);
  EXPECT_EQ(d->GetAllCpxStreamMappings().size(), 1u);
  EXPECT_TRUE(d->GetWindowDebugStreams().empty());
}

TEST(Directory, MissingSectionsAndValuesFailWithTheirMessages) {
  Ptr<CplCpxDirectory> d = NewDirectory();
  d->Add("S", "a", "1");
  EXPECT_EQ(FailureText([&] { d->Get("T"); }), "Unable to find section 'T'.");
  EXPECT_EQ(FailureText([&] { d->Get("s", "k"); }), "Unable to find value for 'k' in section 'S'.");
  EXPECT_EQ(FailureText([&] { d->GetAllCplModuleMappings(); }), "Unable to find section 'CplModuleToCpxModule'.");
  EXPECT_EQ(FailureText([&] { d->GetCplStreamMapping("a"); }), "Unable to find section 'CplStreamToCpxStream'.");
  EXPECT_EQ(FailureText([&] { d->Remove("T"); }), "can't find named object");

  d->AddCplStreamMapping("a", "X");
  EXPECT_EQ(FailureText([&] { d->RemoveCplStreamMapping("b"); }),
            "Unable to find value for 'b' in section 'CplStreamToCpxStream'.");
  EXPECT_EQ(Dump(*d), "S[a=1] CplStreamToCpxStream[a=X] CpxStreamToCplStream[X=a]");
}

// The reader refuses them, so the directory does not make them.
TEST(Directory, SectionNamesTheReaderRefusesAreRefused) {
  for (const char* name : {"a b", "", "1st", "a/b"}) {
    Ptr<CplCpxDirectory> d = NewDirectory();
    const qz::ExceptionType e = Thrown([&] { d->Set(name, "k", "x"); });
    EXPECT_EQ(qz_test::FirstText(e), "malformed name") << name;
    EXPECT_EQ(FirstValue(e, "name"), name);
    EXPECT_TRUE(d->IsEmpty()) << name;
  }
}

TEST(Directory, CopiesShareSectionsButCopyIsIndependent) {
  Ptr<CplCpxDirectory> source = NewDirectory();
  source->Add("S", "k", "v");
  source->SetComment("source");

  Ptr<CplCpxDirectory> shared(new CplCpxDirectory(*source));
  EXPECT_FALSE(shared->HasParent());
  EXPECT_EQ(shared->GetComment(), "");
  shared->Add("S", "k", "w");
  shared->Add("T", "a", "1");
  EXPECT_EQ(Dump(*source), "S[k=v k=w]");

  Ptr<CplCpxDirectory> deep = source->Copy();
  deep->Set("S", "k", "x");
  EXPECT_EQ(Dump(*source), "S[k=v k=w]");
  EXPECT_EQ(Dump(*deep), "S[k=x]");
  EXPECT_FALSE(deep->HasParent());

  // The parent link is copied as it is.
  Ptr<CplCpxDirectory> owner = NewDirectory();
  Ptr<CplCpxDirectory> child(new CplCpxDirectory(qz::Alias<qz::AliasTarget>(owner.Get())));
  Ptr<CplCpxDirectory> childCopy(new CplCpxDirectory(*child));
  EXPECT_EQ(childCopy->GetParent(), static_cast<qz::AliasTarget*>(owner.Get()));
  Ptr<CplCpxDirectory> assigned = NewDirectory();
  *assigned = *child;
  EXPECT_TRUE(assigned->HasParent());
}

TEST(Directory, WritesTheCommentAndWhatItCannotCarryIsRefused) {
  Ptr<CplCpxDirectory> d = NewDirectory();
  EXPECT_EQ(d->XmlWriteToBuffer(false, "d"), "<Directory xmlns=\"" + std::string(qz::GetCpxNamespaceUri()) + "\"/>");
  d->SetComment("x");
  EXPECT_EQ(d->XmlWriteToBuffer(false, "d").rfind("<!--x--><Directory", 0), 0u);

  // Texts of every kind the reader gives back as they were.
  for (const std::string& text : {std::string(""), std::string("  "), std::string("\t\r\n"), std::string(" a\r\nb "),
                                  std::string("<&>\"'"), std::string("\xC3\xA9\xF0\x9F\x98\x80")}) {
    Ptr<CplCpxDirectory> one = NewDirectory();
    one->Add("S", "k", text);
    one->Add("S", "\t<k>\r\n", "v");
    Ptr<CplCpxDirectory> back = one->Copy();
    EXPECT_EQ(Joined(back->Get("S", "k")), text);
    EXPECT_EQ(Joined(back->Get("S", "\t<k>\r\n")), "v");
  }

  struct Refused {
    std::string name;
    std::string text;
    const char* failure;
  };
  const Refused refused[] = {
      {"", "v", "can't write required attribute"},
      {"k", std::string("a\x01", 2), "Entry 'k' of section 'S': its text holds a character XML cannot carry at byte 1"},
      {"\xFF", "v", "Entry '\xFF' of section 'S': its name holds a character XML cannot carry at byte 0"},
  };
  for (const Refused& r : refused) {
    Ptr<CplCpxDirectory> bad = NewDirectory();
    bad->Add("S", r.name, r.text);
    EXPECT_EQ(FailureText([&] { bad->XmlWriteToBuffer(false, "d"); }), r.failure);
  }
}

}  // namespace
