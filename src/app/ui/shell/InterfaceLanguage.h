#pragma once

namespace ferrow::app {

class LanguageManager;
class Localizer;

// Puts the chosen language in force for the whole process: the texts (the
// in-app and the platform lookup), the default locale (numbers, dates and
// times) and the layout direction. The application runs it at start and on
// every change, before the windows retranslate, so nothing waits for a
// restart.
struct InterfaceLanguage {
    static void apply(const LanguageManager& languages, Localizer& localizer);
};

}  // namespace ferrow::app
