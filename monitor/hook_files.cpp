/*
 * Turns monitor hooks and their labels into JSON text and back. Writing builds one document and
 * dumps it. Reading parses twice: a pass of events through DepthCheck settles syntax and depth,
 * and only then is the document built and its entries checked one by one. The first fault ends the
 * reading with an error, so a caller gets the complete list or none of it.
 */
#include "monitor/hook_files.h"

#include <nlohmann/json.hpp>
#include <string>

namespace kestrix::Monitor {

namespace {

using Json = nlohmann::json;

// Checks the text without building it: its syntax, and a nesting depth that a file of hooks never
// needs, so a hostile file cannot make the document deep.
class DepthCheck : public nlohmann::json_sax<Json> {
 public:
  std::string error;

  // The parser goes on while an event returns true and stops at false, so plain values pass and
  // only a syntax error or too deep a container ends the check.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    error = failure.what();
    return false;
  }

 private:
  bool enter() {
    // Counts the new container before comparing, so 64 open levels pass and the 65th is refused;
    // {"Hooks":[{"hook":{}}]} reaches depth 4.
    if (++depth <= kMaxHookFileDepth) return true;
    error = "nesting deeper than " + std::to_string(kMaxHookFileDepth) + " levels";
    return false;
  }
  bool leave() {
    --depth;
    return true;
  }
  int depth = 0;
};

std::string entryError(std::size_t index, const std::string& why) {
  return "Invalid hook entry " + std::to_string(index + 1) + ": " + why;
}

}  // namespace

QByteArray hookFileText(const std::vector<HookFileEntry>& entries) {
  Json document;  // null until the first entry
  for (const HookFileEntry& entry : entries) {
    // The null document turns into an object at the first ["Hooks"], and the null member into an
    // array at the first push_back. The hook is dereferenced, so an entry must not hold a null
    // pointer.
    document["Hooks"].push_back(Json{
        {"hook", *entry.hook},
        {"treeName", entry.treeName.toStdString()},
        {"nodeName", entry.nodeName.toStdString()},
    });
  }
  // Objects keep their keys sorted; non-ASCII text stays UTF-8.
  return QByteArray::fromStdString(document.dump(2, ' ', false));
}

kestrix::Result<std::vector<HookFileEntry>> readHookFile(const QByteArray& text) {
  DepthCheck check;
  if (!Json::sax_parse(text.begin(), text.end(), &check) || !check.error.empty())
    return kestrix::Error("Invalid JSON: " + check.error);
  // With exceptions off, a failure gives a discarded document instead of a throw.
  const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded()) return kestrix::Error(std::string("Invalid JSON: the text could not be read"));

  // For anything but an object this is end(), which the next test rules out before hooks is
  // dereferenced.
  const auto hooks = document.is_object() ? document.find("Hooks") : document.end();
  if (!document.is_object() || hooks == document.end() || !hooks->is_array())
    return kestrix::Error(std::string("Invalid file. Root element [Hooks] expected."));

  std::vector<HookFileEntry> entries;
  entries.reserve(hooks->size());
  for (std::size_t i = 0; i < hooks->size(); ++i) {
    const Json& item = (*hooks)[i];
    if (!item.is_object()) return kestrix::Error(entryError(i, "not an object"));
    for (const char* key : {"hook", "treeName", "nodeName"})
      if (!item.contains(key)) return kestrix::Error(entryError(i, std::string("no \"") + key + "\""));
    for (const char* key : {"treeName", "nodeName"})
      if (!item.at(key).is_string())
        return kestrix::Error(entryError(i, std::string("\"") + key + "\" is not a string"));
    HookFileEntry entry{std::make_shared<Hook>(), QString::fromStdString(item.at("treeName").get<std::string>()),
                        QString::fromStdString(item.at("nodeName").get<std::string>())};
    try {
      // Fills the Hook the entry already owns; a JSON exception becomes an error with this entry's
      // number.
      from_json(item.at("hook"), *entry.hook);
    } catch (const Json::exception& failure) {
      return kestrix::Error(entryError(i, failure.what()));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace kestrix::Monitor
