#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <type_traits>

namespace tavelo {

// The world a page script runs in: the page's own (it sees the page's globals, `__tvEls`) or
// the application's client world (shares the DOM only; the scroller's globals live there).
enum class ScriptWorld { page, client };

// Builds the text of one call of a fixed page script ("clickScript", "pageReaderScript", …):
// a synchronous function expression from the resources, called at once with its arguments
// JSON-encoded into the text, so that no caller's text is ever pasted raw into a script.
QString pageScriptCallWith(const QString& name, const nlohmann::json& arguments);

// One argument of a page script call: a text, a number or a truth value.
inline nlohmann::json pageScriptArgument(const QString& text)
{
    return text.toStdString();
}
template <typename Value> nlohmann::json pageScriptArgument(Value value)
{
    static_assert(std::is_arithmetic_v<Value>, "page scripts take texts, numbers and truth values");
    return value;
}

// A variadic template rather than an initializer list: g++ 12 miscompiles braced lists inside
// coroutines, where these calls are made.
template <typename... Arguments> QString pageScriptCall(const QString& name, const Arguments&... arguments)
{
    nlohmann::json list = nlohmann::json::array();
    (list.push_back(pageScriptArgument(arguments)), ...);
    return pageScriptCallWith(name, list);
}

} // namespace tavelo
