#pragma once

#include <map>
#include <string>

// Replaces every "@NAME@" of the text by the value given for NAME; other text stays as it is.
std::string FillTemplate(std::string text, const std::map<std::string, std::string>& values);
