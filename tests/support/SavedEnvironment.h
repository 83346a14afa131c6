#pragma once

#include <QByteArray>

#include <initializer_list>
#include <vector>

namespace tavelo::test {

// Puts environment variables back as they were (set to their value, or unset) at the end of a
// scope.
class SavedEnvironment {
public:
    SavedEnvironment(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            saved_.push_back({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
    }
    ~SavedEnvironment()
    {
        for (const auto& [name, set, value] : saved_) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

private:
    struct Variable {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Variable> saved_;
};

} // namespace tavelo::test
