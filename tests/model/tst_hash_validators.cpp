/*
 * Checks the content hashes of models and trees, and the validators for names and port values. The
 * hash tests build the same small tree several times, change one copy and compare, which shows
 * what counts as content and what is mere identity or presentation. The validator tests are tables
 * of inputs with the exact error text, where an empty text means that the input is valid. The
 * texts are compared in full, so rewording a message means changing its rows as well.
 */
#include "kx_test.h"
#include "model/TreeInstance.h"
#include "model/hashing.h"
#include "model/validators.h"

using namespace kestrix;

namespace {

// A Sequence with two Say children, named first and second so that their order can be told from
// the content. Each Fixture makes its own models and nodes, so a change to one leaves the others
// alone.
struct Fixture {
  NodeModel::Ptr control = std::make_shared<NodeModel>();
  NodeModel::Ptr action = std::make_shared<NodeModel>();
  TreeInstance tree;
  NodeInstance::Ptr root, a, b;

  Fixture() {
    control->registrationId = "Sequence";
    control->type = BT::NodeType::Control;
    action->registrationId = "Say";
    action->type = BT::NodeType::Action;
    action->ports.push_back(PortModel{"msg", PortDirection::Input, "", "std::string", "what to say"});
    root = std::make_shared<NodeInstance>(control);
    a = std::make_shared<NodeInstance>(action);
    b = std::make_shared<NodeInstance>(action);
    a->name = "first";
    b->name = "second";
    // The list in braces copies the shared pointers, not the nodes, so the links are set on the
    // very nodes that a and b hold. Parent and child are linked both ways, by uid and by pointer.
    for (auto& child : {a, b}) {
      root->children.push_back(NodeRef{child->uid, child});
      child->parent = NodeRef{root->uid, root};
    }
    tree.treeId = "Main";
    tree.nodes = {root, a, b};
  }
};

}  // namespace

class HashTest : public QObject {
  Q_OBJECT
 private slots:
  void workedExample() {
    // This is the 64-bit FNV-1a hash of the three bytes. The empty text further down gives the
    // start value of that hash, since no byte has been mixed in.
    QCOMPARE(hashText("abc"), 0xe71fa2190541574bULL);
    std::uint64_t seed = 0;
    hashCombine(seed, hashText("abc"));
    // With a seed of 0 the combination adds 0x9e3779b9 to the hash: the low half 0x0541574b
    // becomes 0xa378d104, and the high half stays as it is because nothing carries over.
    QCOMPARE(seed, 0xe71fa219a378d104ULL);
    QCOMPARE(hashText(""), 0xcbf29ce484222325ULL);
  }

  void modelHashFields() {
    Fixture f;
    const auto before = f.action->hash();
    // Icon and flags do not belong to the model's hash, while the description of a port does.
    f.action->iconName = "icon.svg";
    f.action->flags = 7;
    QCOMPARE(f.action->hash(), before);
    f.action->ports[0].description = "changed";
    QVERIFY(f.action->hash() != before);
  }

  void treeHashReactsToContent() {
    Fixture f;
    const auto base = f.tree.hash();
    // Computing the hash also stores it in the tree, where it can be read without another pass.
    QCOMPARE(f.tree.cachedHash, base);

    // Each change is applied to a fresh Fixture, so that a difference from base comes from that
    // change and not from an earlier one. Together they cover a status, a port value, the order of
    // the children, the tree's id and reserved attributes.
    auto changes = std::vector<std::function<void(Fixture&)>>{
        [](Fixture& x) { x.a->status = BT::NodeStatus::RUNNING; },
        [](Fixture& x) { x.b->portValues[0] = "hi"; },
        [](Fixture& x) { std::swap(x.root->children[0], x.root->children[1]); },
        [](Fixture& x) { x.tree.treeId = "Other"; },
        [](Fixture& x) {
          x.a->specialAttributes[SpecialAttribute::SkipIf] = "p";
          x.a->specialAttributes[SpecialAttribute::While] = "q";
        },
    };
    for (auto& change : changes) {
      Fixture g;
      change(g);
      QVERIFY(g.tree.hash() != base);
    }

    // Swapping the values of two reserved attributes changes the hash as well.
    Fixture p, q;
    // Both nodes hold the same keys and the same values, just paired differently. A hash that
    // merely added up the parts could not tell them apart.
    p.a->specialAttributes = {{SpecialAttribute::SkipIf, "x"}, {SpecialAttribute::While, "y"}};
    q.a->specialAttributes = {{SpecialAttribute::SkipIf, "y"}, {SpecialAttribute::While, "x"}};
    QVERIFY(p.tree.hash() != q.tree.hash());
  }

  void treeHashIgnoresIdentityAndPresentation() {
    Fixture f;
    const auto base = f.tree.hash();
    Fixture g;  // the same content read again with fresh uids
    QCOMPARE(g.tree.hash(), base);
    // Uid, path, icon and flags are all changed before the hash is taken once more, so if this
    // fails, any of the four may be the cause.
    g.a->uid = 42;
    g.tree.fullPath = "some/where";
    g.action->iconName = "new.svg";
    g.control->flags = 3;
    QCOMPARE(g.tree.hash(), base);
  }

  void emptyChildLinkContributesNothing() {
    Fixture f;
    const auto full = f.root->hash(true);
    // The link carries a uid but no node, so there is nothing to descend into, and the uid itself
    // must not enter the hash either. The last check makes sure that the argument matters, because
    // otherwise the first one would prove little.
    f.root->children.push_back(NodeRef{999, {}});
    QCOMPARE(f.root->hash(true), full);
    QVERIFY(f.root->hash(false) != full);
  }
};

class ValidatorTest : public QObject {
  Q_OBJECT
 private slots:
  void names_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("error");  // empty: valid
    // Names that are reserved for other reasons, such as _onHalted, share this text, although it
    // mentions just two words.
    const QString reserved = "Reserved value: the words \"name\" and \"ID\" should not be used.";
    QTest::newRow("model empty") << "model" << "" << "Model name can not be empty";
    // The comparison minds the case: Root is refused, while root passes.
    QTest::newRow("model Root") << "model" << "Root" << "The name 'Root' is forbidden";
    QTest::newRow("model root") << "model" << "root" << "";
    // A model name may start with a digit, while a port name may not, as the row for 2nd shows.
    QTest::newRow("model digits") << "model" << "9lives" << "";
    QTest::newRow("model dash") << "model" << "My-Model"
                                << "Invalid model name: use only letters, digits and underscores.";
    // Names the tree files give a meaning: a model of such a name would not read back as itself.
    const auto reservedFor = [](const char* kind, const char* name) {
      // newRow copies the row's name, so it does not matter that the temporary string behind
      // qPrintable ends with the statement.
      QTest::newRow(qPrintable(QString("%1 %2").arg(kind, name)))
          << kind << name << QString("The name '%1' is reserved: tree files give it a meaning of their own.").arg(name);
    };
    for (const char* name :
         {"BehaviorTree", "Action", "Condition", "Control", "Decorator", "SubTree", "Subtree", "SubTreePlus"})
      reservedFor("model", name);
    // The file's other elements are never taken for nodes.
    QTest::newRow("model TreeNodesModel") << "model" << "TreeNodesModel" << "";
    QTest::newRow("model include") << "model" << "include" << "";
    QTest::newRow("model subtree") << "model" << "subtree" << "";
    QTest::newRow("port empty") << "port" << "" << "Can not be empty.";
    QTest::newRow("port name") << "port" << "name" << reserved;
    QTest::newRow("port ID") << "port" << "ID" << reserved;
    QTest::newRow("port _onHalted") << "port" << "_onHalted" << reserved;
    QTest::newRow("port shared bb") << "port" << "__shared_blackboard" << reserved;
    // A node element reads these as its uid, its path, the autoremap flag of format 3 and a
    // namespace declaration: a port of such a name would not come back.
    for (const char* name : {"_uid", "_fullpath", "__autoremap", "xmlns"}) reservedFor("port", name);
    // Just the exact word xmlns is reserved. Longer names that begin with it and other spellings
    // in upper case pass.
    QTest::newRow("port xmlfoo") << "port" << "xmlfoo" << "";
    QTest::newRow("port xmlns_a") << "port" << "xmlns_a" << "";
    QTest::newRow("port XMLNS") << "port" << "XMLNS" << "";
    QTest::newRow("port _x") << "port" << "_x" << "";
    QTest::newRow("port space") << "port" << "a b" << "Use only letters, digits and underscore.";
    QTest::newRow("port 2nd") << "port" << "2nd" << "Must not start with digits.";
    QTest::newRow("port x2") << "port" << "x2" << "";
    // A tree name is written and read back whole; only the root node's name is kept from it.
    QTest::newRow("tree Root") << "tree" << "Root" << "The name 'Root' is forbidden";
    QTest::newRow("tree root") << "tree" << "root" << "";
    QTest::newRow("tree blanks and XML") << "tree" << "Refill <tank> & go" << "";
    // Left out of the file, characters XML cannot hold could make the name another tree's.
    QTest::newRow("tree ESC") << "tree"
                              << "Go\x1B[1m"
                              << "The name \"Go[U+001B][1m\" holds characters that an XML file cannot hold (control "
                                 "characters, U+FFFE, U+FFFF, halves of surrogate pairs, bytes that are no UTF-8).";
    QTest::newRow("tree tab, line feed and emoji") << "tree" << QString::fromUtf8("a\tb\nc \xF0\x9F\x98\x80") << "";
  }
  void names() {
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(QString, error);
    const std::string text = input.toStdString();
    // A kind other than model or tree goes to the port validator, so a misspelt kind in a row
    // would be checked as a port name.
    const auto result = kind == "model"  ? ValidateModelName(text)
                        : kind == "tree" ? ValidateTreeName(text)
                                         : ValidatePortName(text);
    QCOMPARE(result.has_value(), error.isEmpty());
    if (!result) QCOMPARE(QString::fromStdString(result.error()), error);
  }

  void values_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("error");
    const QString braces = "Blackboard values should start with '{' and end with '}'.";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("literal") << "hello" << "";
    QTest::newRow("key") << "{key}" << "";
    // A brace on one side is enough to make the value a blackboard reference, and then both are
    // required. Text without braces, like hello, is taken as a literal.
    QTest::newRow("open only") << "{key" << braces;
    QTest::newRow("close only") << "key}" << braces;
    QTest::newRow("lone brace") << "{" << braces;
    QTest::newRow("lone close") << "}" << braces;
    // The text between the braces is checked like a port name, and its error is put behind a line
    // of its own. Here that text is empty.
    QTest::newRow("empty braces") << "{}" << "Invalid port value:\nCan not be empty.";
    QTest::newRow("=") << "{=}" << "";
    // The words ID and name pass behind an underscore, though name alone between the braces is
    // refused.
    QTest::newRow("_ID") << "{_ID}" << "";
    QTest::newRow("_name") << "{_name}" << "";
    QTest::newRow("@key") << "{@key}" << "";
    QTest::newRow("_key") << "{_key}" << "";
    // The error names the prefix and then judges the rest: behind @ stands 2x, which starts with a
    // digit.
    QTest::newRow("@2x") << "{@2x}" << "Invalid port value:\nValue after `@`: Must not start with digits.";
    QTest::newRow("_ alone") << "{_}" << "Invalid port value:\nValue after `_`: Can not be empty.";
    QTest::newRow("two lines") << "{ke\ny}" << "";
    QTest::newRow("leading space") << "{ key}" << "Invalid port value:\nUse only letters, digits and underscore.";
    QTest::newRow("reserved key") << "{name}"
                                  << "Invalid port value:\nReserved value: the words \"name\" and \"ID\" should not be used.";
  }
  void values() {
    QFETCH(QString, input);
    QFETCH(QString, error);
    const auto result = ValidatePortValue(input.toStdString());
    QCOMPARE(result.has_value(), error.isEmpty());
    if (!result) QCOMPARE(QString::fromStdString(result.error()), error);
  }
};

KX_TEST(HashTest)
KX_TEST(ValidatorTest)
#include "tst_hash_validators.moc"
