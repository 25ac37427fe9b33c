// MultipartEntity: a MimeEntity that owns the entities cut from its body, one
// level deep. It splits a multipart body into its parts and writes an entity
// with its parts back as RFC 822 / MIME text (to a buffer or to a file).
#pragma once

#include "core/text_buffer.h"
#include "parse/mime_entity.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace xamo {

class MultipartEntity : public MimeEntity {
public:
    MultipartEntity() noexcept = default;
    // The entity part is a copy (sharing its texts) of `entity`; no children.
    explicit MultipartEntity(const MimeEntity& entity) noexcept : MimeEntity(entity) {}

    std::int32_t ChildCount() const noexcept { return static_cast<std::int32_t>(children_.size()); }
    // The child at `index`, or null with last error InvalidParameter when out of
    // range.
    const MimeEntity* ChildAt(std::int32_t index) noexcept;
    // Appends a copy (sharing its texts); false, with the children unchanged, if
    // it cannot allocate.
    bool AppendChild(const MimeEntity& entity) noexcept;
    bool AppendChild(MimeEntity&& entity) noexcept;
    void ClearChildren() noexcept;
    const std::vector<MimeEntity>& Children() const noexcept { return children_; }

    // Replaces the children by the parts of the body. True when the entity is a
    // multipart that could be read (even with no parts). With `resplit` the raw
    // text is first cut into header fields and body.
    bool SplitMultipart(bool resplit) noexcept;
    // SplitMultipart without re-splitting, for an entity whose fields no longer change (one
    // handed out on its own): the parts of a successful split are kept, so later calls answer
    // from them instead of splitting the body again.
    bool SplitOnce() noexcept;

    // 0 when `body` does not hold `delimiter` (compared without regard to case)
    // at `position`; 2 when it does and "--" follows; 1 when it does otherwise.
    static int MatchDelimiter(std::string_view body, std::size_t position,
                              std::string_view delimiter) noexcept;
    // The same for a whole delimiter line at `position`: the delimiter, "--" or not, then only
    // spaces or tabs up to the line's end (CR LF, with bare_lf_ends_lines a bare LF as well, or
    // the end of the body). 0 when the line is no delimiter line.
    static int DelimiterLineAt(std::string_view body, std::size_t position,
                               std::string_view delimiter, bool bare_lf_ends_lines) noexcept;
    // Calls part(start, end) with the stretch of each part of a multipart body, in order, up
    // to the close delimiter (the preamble and the epilogue are no parts). Lines end at CR LF,
    // and with bare_lf_ends_lines at a bare LF too. False as soon as part() returns false.
    static bool ForEachPart(std::string_view body, std::string_view delimiter,
                            bool bare_lf_ends_lines,
                            const std::function<bool(std::size_t, std::size_t)>& part);

    // Writes the entity as RFC 822 / MIME text: its header fields, then either
    // its one child's body (when the child is the entity itself, as for a
    // single-part message) or every child between delimiter lines. False only if
    // the text cannot be allocated.
    bool WriteAsText(TextBuffer& out) const noexcept;
    // Writes the same text to a file; with `overwrite` false an existing file
    // makes it fail. False with last error InvalidParameter (null path) or
    // OperationFailed.
    bool SaveAsFile(const char* path, bool overwrite) noexcept;

protected:
    // Moves every child of `source` over (a split temporary), keeping its split
    // state.
    void TakeChildrenOf(MultipartEntity& source) noexcept;
    // True when the children were cut from a multipart body rather than standing for the
    // entity itself.
    bool ChildrenAreParts() const noexcept { return children_are_parts_; }

private:
    template <class Sink> void Emit(Sink& sink) const;

    std::vector<MimeEntity> children_;
    // True when the children were cut from a multipart body, so even a single
    // child is written between delimiter lines; false when the one child stands
    // for the entity itself.
    bool children_are_parts_ = false;
    // True while the children are the kept result of SplitOnce.
    bool split_kept_ = false;
};

// The delimiter of a multipart entity: "--" and the "boundary" parameter of its Content-Type,
// escapes resolved and trailing spaces removed. False when the type is not multipart or there is
// no boundary.
bool MultipartDelimiter(const MimeEntity& entity, FieldText& delimiter);

} // namespace xamo
