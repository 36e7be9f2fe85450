#include "views/line_fields.h"

#include <QValidator>
#include <algorithm>
#include <limits>

#include "views/GuardedTextEditor.h"

namespace {

// Takes every text, with any half of a surrogate pair left out: a cut by the field's length limit
// leaves the first half of a character behind, which no file can hold.
class WholePairs : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& text, int& position) const override {
    qsizetype kept = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text.at(i);
      const bool paired = c.isHighSurrogate() ? i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                                              : !c.isLowSurrogate() || (i > 0 && text.at(i - 1).isHighSurrogate());
      if (paired) {
        if (kept != i) text[kept] = c;
        ++kept;
      } else if (i < position) {
        --position;
      }
    }
    text.truncate(kept);
    return Acceptable;
  }
};

}  // namespace

namespace line_fields {

qsizetype roomFor(qsizetype length) {
  constexpr qsizetype bound = guarded_paste::kMaxFieldChars;
  const qsizetype room = length <= bound ? bound : length + bound;
  return std::min<qsizetype>(room, std::numeric_limits<int>::max());
}

void makeRoom(QLineEdit* field, qsizetype length) {
  field->setMaxLength(int(roomFor(length)));
  if (!field->validator()) field->setValidator(new WholePairs(field));
}

void setWholeText(QLineEdit* field, const QString& text) {
  makeRoom(field, text.size());
  field->setText(text);
}

}  // namespace line_fields
