// The file source: one byte-stream output pin over a local file. It owns the file's
// name and opens a fresh reader for whoever pulls from it (the splitter), so the
// splitter reads the file only through this filter.
#pragma once

#include <memory>
#include <string>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/ffmpeg/reader.h"

namespace dshow {

class FileSource : public BaseFilter {
  public:
    explicit FileSource(std::string path);
    std::vector<MediaType> OutputTypes(OutputPin* pin) override;
    // A reader on the file, or null with *hr set.
    std::unique_ptr<ff::Reader> OpenReader(HRESULT* hr) const;
    const std::string& Path() const { return path_; }
    // The file source behind an output pin, or null.
    static FileSource* Behind(IPin* pin);
    // The file sources that feed `filter`, through any chain of filters.
    static void Upstream(BaseFilter* filter, std::vector<FileSource*>* out);

  private:
    std::string path_;
};

}  // namespace dshow
