#pragma once
// Style-sheet templates: a palette block of "id: value" lines between the markers
// "PALETTE START" and "PALETTE END", then Qt style rules that refer to an id as ${id}.
#include <QString>

// Turns a template into a plain style sheet. Only the text after the palette block is kept, and
// only the first reference of each rule line is replaced. Throws std::runtime_error for an
// unclosed reference or an id the palette does not define.
QString substitutePalette(const QString& styleTemplate);

// The embedded node-widget template with its palette filled from the "EmbeddedWidgetStyle" object
// of an editor-style JSON text; still to go through substitutePalette. Throws std::runtime_error
// "Error in JSON file" when that object is missing or empty.
QString buildEmbeddedStyleSheet(const QString& editorStyleJson);
