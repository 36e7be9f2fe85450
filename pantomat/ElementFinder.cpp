/*
 * Turns selector texts into live widgets and writes widget paths back as text. find() asks m_cache
 * first, lets stillMatches() judge a cached widget, and otherwise runs resolve(), which picks a
 * search by prefix; a success goes through remember() into the cache. Paths are walked a segment
 * at a time by findChildBySegment(), whose zero-based counting of same-class siblings is what
 * pathFor() writes, so the two have to change together. The searches test live widgets in a fixed
 * order and stop at the first match, while findAll() gathers matches for class and text queries
 * without touching the cache.
 */
#include "pantomat/ElementFinder.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <optional>

#include "pantomat/limits.h"
#include "pantomat/widget_tree.h"

namespace pantomat {

namespace {

// The colon is part of each prefix and case counts: "@Name:x" starts with none of these and is
// read as the role word "name:x", which finds nothing.
const QLatin1String kNamePrefix("@name:");
const QLatin1String kClassPrefix("@class:");
const QLatin1String kTextPrefix("@text:");
const QLatin1String kAccessiblePrefix("@accessible:");

// Exact and case-sensitive; an empty name equals that of a widget with no object name.
bool hasName(const QObject* object, QStringView name) {
  return object->objectName() == name;
}

// Most derived class only, namespace included: a subclass never answers for its base.
bool hasClass(const QObject* object, QStringView className) {
  // className() reports the nearest class declared with Q_OBJECT, so a subclass without the macro
  // goes by the name of its base.
  return QLatin1String(object->metaObject()->className()) == className;
}

// Buttons, labels and group boxes have a text (raw, mnemonic marker included); others have none.
std::optional<QString> textOf(const QWidget* widget) {
  // A button showing "Save" with a shortcut on the S matches "@text:&Save", not "@text:Save". The
  // empty optional keeps "has no text" apart from "has an empty text", a difference findByText()
  // relies on and findAll() drops.
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  return std::nullopt;
}

// The interface belongs to Qt's accessibility cache and must not be deleted here. A widget without
// one gives no value, so it cannot match even an empty name.
std::optional<QString> accessibleNameOf(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  if (!face) return std::nullopt;
  return face->text(QAccessible::Name);
}

// The widget itself, then its descendants in pre-order, until `match` holds.
template <typename Match>
QWidget* firstInWindow(QWidget* top, Match match) {
  // Testing the window first saves building the descendant list when the window itself is the
  // answer.
  if (match(top)) return top;
  const QList<QWidget*> descendants = descendantWidgets(top);
  for (QWidget* widget : descendants)
    if (match(widget)) return widget;
  return nullptr;
}

// Windows are searched one after another, each to its end, so a deep match in an earlier window
// beats a shallow one in a later window.
template <typename Match>
QWidget* firstInDomain(Match match) {
  const QWidgetList tops = windows();
  for (QWidget* top : tops)
    if (QWidget* found = firstInWindow(top, match)) return found;
  return nullptr;
}

// QObject::findChild's order: all direct children of a widget before the search descends into
// the first of them.
QWidget* firstNamedDescendant(const QWidget* parent, QStringView name) {
  // Straight over children() and the few embedded widgets: no list per widget on the way.
  const QObjectList& children = parent->children();
  const QList<QWidget*> embedded = embeddedWidgets(parent);
  // children() also holds layouts, actions and other plain objects; isWidgetType() must come first
  // because the static_cast checks nothing.
  for (QObject* child : children)
    if (child->isWidgetType() && hasName(child, name)) return static_cast<QWidget*>(child);
  for (QWidget* child : embedded)
    if (hasName(child, name)) return child;
  // This is not breadth-first: after the direct children, the whole subtree of the first child is
  // searched before anything below the second. A name among the second child's children therefore
  // loses to the same name ten levels under the first.
  for (QObject* child : children)
    if (child->isWidgetType())
      if (QWidget* found = firstNamedDescendant(static_cast<QWidget*>(child), name)) return found;
  for (QWidget* child : embedded)
    if (QWidget* found = firstNamedDescendant(child, name)) return found;
  return nullptr;
}

// One accepted role word, in lower case because callers lower the selector before the lookup. The
// standard button is tried first, the role only when the box lacks that button.
struct RoleWord {
  QLatin1String word;
  QDialogButtonBox::StandardButton standard;
  QDialogButtonBox::ButtonRole role;
};

// "yes" and "no" fall back to the accept and reject roles, not to YesRole and NoRole.
const RoleWord kRoleWords[] = {
    {QLatin1String("accept"), QDialogButtonBox::Ok, QDialogButtonBox::AcceptRole},
    {QLatin1String("ok"), QDialogButtonBox::Ok, QDialogButtonBox::AcceptRole},
    {QLatin1String("reject"), QDialogButtonBox::Cancel, QDialogButtonBox::RejectRole},
    {QLatin1String("cancel"), QDialogButtonBox::Cancel, QDialogButtonBox::RejectRole},
    {QLatin1String("apply"), QDialogButtonBox::Apply, QDialogButtonBox::ApplyRole},
    {QLatin1String("help"), QDialogButtonBox::Help, QDialogButtonBox::HelpRole},
    {QLatin1String("yes"), QDialogButtonBox::Yes, QDialogButtonBox::AcceptRole},
    {QLatin1String("no"), QDialogButtonBox::No, QDialogButtonBox::RejectRole},
    {QLatin1String("save"), QDialogButtonBox::Save, QDialogButtonBox::AcceptRole},
    {QLatin1String("discard"), QDialogButtonBox::Discard, QDialogButtonBox::DestructiveRole},
    {QLatin1String("close"), QDialogButtonBox::Close, QDialogButtonBox::RejectRole},
    {QLatin1String("reset"), QDialogButtonBox::Reset, QDialogButtonBox::ResetRole},
};

struct IndexedSegment {
  QString base;
  std::optional<int> index;  // no value when the number does not fit in an int
};

// "Base[n]", the base greedy: "a[1][2]" is the base "a[1]" with the index 2.
std::optional<IndexedSegment> indexForm(const QString& segment) {
  // The base needs at least one character, so "[3]" is no index form and is compared as a plain
  // name or class.
  static const QRegularExpression pattern(QStringLiteral("^(.+)\\[(\\d+)\\]$"));
  const QRegularExpressionMatch match = pattern.match(segment);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const int index = match.capturedView(2).toInt(&ok);
  // Two levels of "no value": the outer one means the segment has no index form, the inner one
  // that its number overflowed. "Row[99999999999]" yields the base "Row" without an index, which
  // lets the caller refuse it instead of looking for a widget of that literal name.
  return IndexedSegment{match.captured(1), ok ? std::optional<int>(index) : std::nullopt};
}

// Name and class count equally here, as window segments and indexed segments need. A plain child
// segment instead tries all names before any class.
bool matchesSegment(const QWidget* widget, QStringView segment) {
  return hasName(widget, segment) || hasClass(widget, segment);
}

}  // namespace

// The bare "@" branch has to stay behind the four prefixes, or it would take "@name:x" for a role.
// `error` is written only on failure and is not cleared on success, so a caller should pass in an
// empty string.
QWidget* ElementFinder::resolve(const QString& selector, QString& error) const {
  QWidget* widget = nullptr;
  if (selector.isEmpty()) {
    error = QStringLiteral("Empty selector");
  } else if (selector.startsWith(kNamePrefix)) {
    const QString name = selector.mid(kNamePrefix.size());
    if (!(widget = findByName(name))) error = QStringLiteral("No widget with objectName '%1'").arg(name);
  } else if (selector.startsWith(kClassPrefix)) {
    const QString className = selector.mid(kClassPrefix.size());
    if (!(widget = findByClass(className))) error = QStringLiteral("No widget with class '%1'").arg(className);
  } else if (selector.startsWith(kTextPrefix)) {
    const QString text = selector.mid(kTextPrefix.size());
    if (!(widget = findByText(text))) error = QStringLiteral("No widget with text '%1'").arg(text);
  } else if (selector.startsWith(kAccessiblePrefix)) {
    const QString name = selector.mid(kAccessiblePrefix.size());
    if (!(widget = findByAccessibleName(name))) error = QStringLiteral("No widget with accessible name '%1'").arg(name);
  } else if (selector.startsWith(QLatin1Char('@'))) {
    // stillMatches() lowers the word the same way; if only one of them did, a cached "@OK" would
    // never be confirmed.
    const QString role = selector.mid(1).toLower();
    if (!(widget = findDialogButton(role)))
      error = QStringLiteral("No dialog button with role '%1' found in active window").arg(role);
  } else if (!(widget = resolvePath(selector))) {
    error = QStringLiteral("No widget matching path '%1'").arg(selector);
  }
  return widget;
}

FindResult ElementFinder::find(const QString& selector) {
  const auto cached = m_cache.find(selector);
  if (cached != m_cache.end()) {
    // The QPointer turns null when the widget is destroyed, so a dead entry fails this test
    // without the widget being touched.
    QWidget* widget = cached.value().data();
    if (widget && stillMatches(selector, widget)) return FindResult{widget, selector, {}};
    // Erased before the new search, so that a failing resolve leaves no stale entry behind.
    m_cache.erase(cached);
  }
  FindResult result;
  result.widget = resolve(selector, result.error);
  // Failures are not cached: a selector polled until its widget appears is searched afresh each
  // time.
  if (result.widget) {
    result.path = pathFor(result.widget);
    remember(selector, result.widget);
  }
  return result;
}

QList<FindResult> ElementFinder::findAll(const QString& query, const FindOptions& options) {
  QList<FindResult> results;
  // A dialog is a top-level widget and a descendant of its owner window as well: it and its
  // children are listed once, where the search first meets them.
  QSet<const QWidget*> listed;
  // True once the list is full; 0 or less still lets the first match in.
  const auto add = [&](QWidget* widget) {
    // False for a repeat means "go on", not "failed"; only a full list ends the search.
    if (listed.contains(widget)) return false;
    listed.insert(widget);
    results.append(FindResult{widget, pathFor(widget), {}});
    // Tested after the append: with maxResults 2 the first match gives 1 >= 2, false, and the
    // second gives 2 >= 2, which stops the search.
    return results.size() >= options.maxResults;
  };
  // isVisible() also needs every ancestor up to the window to be shown. The callers test this
  // before add(), so a hidden widget takes no place in the list.
  const auto shown = [&](const QWidget* widget) { return !options.visibleOnly || widget->isVisible(); };

  if (query.startsWith(kClassPrefix)) {
    const QString className = query.mid(kClassPrefix.size());
    // Only descendants: the top-level widgets themselves are no candidates of this form.
    for (QWidget* top : windows()) {
      const QList<QWidget*> descendants = descendantWidgets(top);
      for (QWidget* widget : descendants)
        if (hasClass(widget, className) && shown(widget) && add(widget)) return results;
    }
  } else if (query.startsWith(kTextPrefix)) {
    // An empty query therefore lists widgets that have no text at all, which findByText() passes
    // over.
    const QString text = query.mid(kTextPrefix.size());
    // Here a widget without text counts as having the empty text.
    const auto matches = [&](QWidget* widget) { return textOf(widget).value_or(QString()) == text && shown(widget); };
    for (QWidget* top : windows()) {
      if (matches(top) && add(top)) return results;
      const QList<QWidget*> descendants = descendantWidgets(top);
      for (QWidget* widget : descendants)
        if (matches(widget) && add(widget)) return results;
    }
  } else {
    // The options play no part here: at most one widget comes back, hidden or not, and a failure
    // gives an empty list without its error text.
    FindResult one = find(query);
    if (one.widget) results.append(one);
  }
  return results;
}

// Climbs from the widget to the outermost parent and prepends a segment per step. A null widget
// skips the loop and gives the empty string.
QString ElementFinder::pathFor(QWidget* widget) const {
  QStringList segments;
  for (QWidget* current = widget; current; current = parentWidgetOf(current)) {
    QString segment = current->objectName();
    if (segment.isEmpty()) {
      const QMetaObject* meta = current->metaObject();
      segment = QLatin1String(meta->className());
      // A widget without a parent keeps its bare class name, since resolvePath() compares the
      // first segment literally and would not understand an index.
      if (QWidget* parent = parentWidgetOf(current)) {
        int position = -1;
        int sameClass = 0;
        const QList<QWidget*> siblings = childWidgets(parent);
        for (QWidget* sibling : siblings) {
          const QMetaObject* other = sibling->metaObject();
          // Classes are compared by name, as hasClass() does; the pointer test merely spares the
          // string comparison. Siblings with an object name are counted too, because
          // findChildBySegment() counts them by class.
          if (other != meta && qstrcmp(other->className(), meta->className()) != 0) continue;
          if (sibling == current) position = sameClass;
          ++sameClass;
        }
        // With children QLineEdit, QLabel, QLineEdit the last one becomes "QLineEdit[1]" and the
        // label stays "QLabel", being the only one of its class.
        if (sameClass >= 2) segment += QStringLiteral("[%1]").arg(position);
      }
    }
    segments.prepend(segment);
  }
  return segments.join(QLatin1Char('/'));
}

// The key is the raw selector text: "@OK" and "@ok" find the same button but are separate entries,
// dropped separately.
bool ElementFinder::invalidate(const QString& selector) {
  return m_cache.remove(selector);
}

QWidget* ElementFinder::findByName(const QString& name) const {
  const QWidgetList tops = windows();
  for (QWidget* top : tops) {
    // The window is tested apart because firstNamedDescendant() looks only below the widget it is
    // given.
    if (hasName(top, name)) return top;
    if (QWidget* found = firstNamedDescendant(top, name)) return found;
  }
  return nullptr;
}

QWidget* ElementFinder::findByClass(const QString& className) const {
  return firstInDomain([&](const QWidget* widget) { return hasClass(widget, className); });
}

QWidget* ElementFinder::findByText(const QString& text) const {
  return firstInDomain([&](const QWidget* widget) {
    // The optional is tested first, so an empty text matches a label whose text is empty but not a
    // widget that has none.
    const std::optional<QString> own = textOf(widget);
    return own && *own == text;
  });
}

QWidget* ElementFinder::findByAccessibleName(const QString& name) const {
  return firstInDomain([&](QWidget* widget) {
    const std::optional<QString> own = accessibleNameOf(widget);
    return own && *own == name;
  });
}

QWidget* ElementFinder::findDialogButton(const QString& roleWord) const {
  // Null while none of the application's windows is active, so role selectors fail then even if a
  // dialog is on screen.
  QWidget* window = QApplication::activeWindow();
  if (!window) return nullptr;
  // Only the first button box found is consulted, whatever other boxes the window holds.
  auto* box = window->findChild<QDialogButtonBox*>();
  if (!box) return nullptr;
  for (const RoleWord& entry : kRoleWords) {
    if (entry.word != roleWord) continue;
    // "ok" on a box that has only a Save button finds no Ok here, then returns Save below, because
    // Save carries the accept role.
    if (QPushButton* standard = box->button(entry.standard)) return standard;
    const QList<QAbstractButton*> buttons = box->buttons();
    for (QAbstractButton* button : buttons)
      if (box->buttonRole(button) == entry.role) return button;
    return nullptr;
  }
  return nullptr;
}

QWidget* ElementFinder::resolvePath(const QString& path) const {
  // Empty parts are dropped, so "/win//a/" reads as "win/a" and "/" alone resolves to nothing.
  const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.isEmpty()) return nullptr;
  // The window segment is compared literally: no index form, no "*".
  QWidget* current = nullptr;
  const QWidgetList tops = windows();
  for (QWidget* top : tops) {
    if (matchesSegment(top, segments.first())) {
      current = top;
      // The first matching window is final: if the later segments fail inside it, no other window
      // is tried.
      break;
    }
  }
  for (qsizetype i = 1; current && i < segments.size(); ++i) {
    // Direct children go before deeper descendants, so a path may leave out levels in between, yet
    // a near match wins over a far one. A segment that fails both ways makes `current` null, which
    // ends the loop and the lookup.
    QWidget* next = findChildBySegment(current, segments[i], false);
    current = next ? next : findChildBySegment(current, segments[i], true);
  }
  return current;
}

QWidget* ElementFinder::findChildBySegment(QWidget* parent, const QString& segment, bool recursive) const {
  if (!parent) return nullptr;
  const QList<QWidget*> candidates = recursive ? descendantWidgets(parent) : childWidgets(parent);
  if (const std::optional<IndexedSegment> indexed = indexForm(segment)) {
    // An index too large for an int matches nothing; it is never read as 0.
    if (!indexed->index) return nullptr;
    // Counts matches from zero in candidate order: for "QPushButton[1]" over QPushButton, QLabel,
    // QPushButton the first button has count 0, the label is skipped and the third widget is
    // returned.
    int count = 0;
    for (QWidget* candidate : candidates) {
      if (!matchesSegment(candidate, indexed->base)) continue;
      if (count == *indexed->index) return candidate;
      ++count;
    }
    return nullptr;
  }
  if (segment == QLatin1String("*")) return candidates.isEmpty() ? nullptr : candidates.first();
  // Names are tried over all candidates before any class, so for "QLabel" a later widget with that
  // object name beats an earlier one of that class.
  if (recursive) {
    if (QWidget* named = firstNamedDescendant(parent, segment)) return named;
  } else {
    for (QWidget* candidate : candidates)
      if (hasName(candidate, segment)) return candidate;
  }
  for (QWidget* candidate : candidates)
    if (hasClass(candidate, segment)) return candidate;
  return nullptr;
}

// Asks whether the widget still fits its selector, not whether it would still be found first: a
// cached "@class:" widget keeps answering after an earlier one of its class appears.
bool ElementFinder::stillMatches(const QString& selector, QWidget* widget) const {
  if (selector.startsWith(kNamePrefix)) return hasName(widget, QStringView(selector).mid(kNamePrefix.size()));
  if (selector.startsWith(kClassPrefix)) return hasClass(widget, QStringView(selector).mid(kClassPrefix.size()));
  if (selector.startsWith(kTextPrefix)) {
    const std::optional<QString> own = textOf(widget);
    return own && *own == QStringView(selector).mid(kTextPrefix.size());
  }
  if (selector.startsWith(kAccessiblePrefix)) {
    const std::optional<QString> own = accessibleNameOf(widget);
    return own && *own == QStringView(selector).mid(kAccessiblePrefix.size());
  }
  // One button box of the active window: a dialog that is hidden but alive keeps no claim.
  if (selector.startsWith(QLatin1Char('@'))) return findDialogButton(selector.mid(1).toLower()) == widget;

  const QStringList segments = selector.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.isEmpty()) return false;
  bool underWindow = false;
  // The climb starts at the widget itself and goes on past windows that do not match, so a dialog
  // can also be confirmed through a window above it.
  for (QWidget* current = widget; current && !underWindow; current = parentWidgetOf(current))
    underWindow = isOwnWindow(current) && matchesSegment(current, segments.first());
  if (!underWindow) return false;
  // With one segment the widget must match it directly, and "*" has no special meaning, as in
  // resolvePath().
  if (segments.size() == 1) return matchesSegment(widget, segments.first());
  const QString& last = segments.last();
  if (last == QLatin1String("*")) return true;
  if (const std::optional<IndexedSegment> indexed = indexForm(last))
    return indexed->index && matchesSegment(widget, indexed->base);
  return matchesSegment(widget, last);
}

void ElementFinder::remember(const QString& selector, QWidget* widget) {
  // Only a new key can make the cache grow, so replacing an existing entry evicts nothing.
  if (!m_cache.contains(selector) && m_cache.size() >= kSelectorCacheLimit) {
    // Entries of destroyed widgets stay until their selector is asked for again or until this
    // sweep, which drops them before any live entry is given up.
    m_cache.removeIf([](QHash<QString, QPointer<QWidget>>::iterator entry) { return entry.value().isNull(); });
    // Still full of live widgets: start over rather than pick which to keep.
    if (m_cache.size() >= kSelectorCacheLimit) m_cache.clear();
  }
  m_cache.insert(selector, widget);
}

}  // namespace pantomat
