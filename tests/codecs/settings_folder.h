// A Windows directory of the test's own (TESVANO_WINDIR) and the settings file in it.
#pragma once

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace codecstest {

class SettingsFolder {
  public:
    SettingsFolder() {
        const char* old = std::getenv("TESVANO_WINDIR");
        if (old) previous_ = old;
        setenv("TESVANO_WINDIR", Path().c_str(), 1);
    }
    ~SettingsFolder() {
        if (previous_)
            setenv("TESVANO_WINDIR", previous_->c_str(), 1);
        else
            unsetenv("TESVANO_WINDIR");
    }
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    std::filesystem::path Path() const { return dir_.path().toStdString(); }
    std::filesystem::path File() const { return Path() / "Morlandt.ini"; }
    void Write(const std::string& bytes) const { std::ofstream(File(), std::ios::binary) << bytes; }
    // The file's bytes, or nullopt when there is none.
    std::optional<std::string> Read() const {
        std::ifstream in(File(), std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    QTemporaryDir dir_;
    std::optional<std::string> previous_;
};

}  // namespace codecstest
