#include "compose/rich_content.h"

#include "compose/base64_file_reader.h"
#include "compose/file_name_parameters.h"
#include "compose/serial_output.h"
#include "compose/text_form.h"
#include "platform/platform.h"

#include <string_view>

namespace xamo {

void RichContent::Clear() noexcept {
    has_text = false;
    has_html = false;
    std::string().swap(text);
    std::string().swap(html);
    std::vector<RichPart>().swap(related);
    std::vector<RichPart>().swap(attachments);
}

bool RichContent::HasFiles() const noexcept {
    for (const std::vector<RichPart>* list : {&related, &attachments}) {
        for (const RichPart& part : *list) {
            if (!part.path.empty()) {
                return true;
            }
        }
    }
    return false;
}

namespace {

// One node of the structure: a text, a file part, or a multipart of nodes.
struct Node {
    enum class Kind { Text, Part, Multipart } kind = Kind::Text;
    const std::string* text = nullptr; // Text
    const char* text_subtype = "plain";
    const RichPart* part = nullptr; // Part
    const char* multipart = "mixed";
    const char* type_parameter = nullptr; // the "type" of multipart/related
    std::vector<Node> children;
};

Node TextNode(const std::string& text, const char* subtype) {
    Node node;
    node.text = &text;
    node.text_subtype = subtype;
    return node;
}

Node PartNode(const RichPart& part) {
    Node node;
    node.kind = Node::Kind::Part;
    node.part = &part;
    return node;
}

Node MultipartNode(const char* subtype) {
    Node node;
    node.kind = Node::Kind::Multipart;
    node.multipart = subtype;
    return node;
}

// The structure with no level it does not need.
Node Structure(const RichContent& content) {
    Node html;
    if (content.has_html) {
        html = TextNode(content.html, "html");
        if (!content.related.empty()) {
            Node related = MultipartNode("related");
            related.type_parameter = "text/html";
            related.children.push_back(std::move(html));
            for (const RichPart& part : content.related) {
                related.children.push_back(PartNode(part));
            }
            html = std::move(related);
        }
    }
    std::vector<Node> bodies;
    if (content.has_text && content.has_html) {
        Node alternative = MultipartNode("alternative");
        alternative.children.push_back(TextNode(content.text, "plain"));
        alternative.children.push_back(std::move(html));
        bodies.push_back(std::move(alternative));
    } else if (content.has_text) {
        bodies.push_back(TextNode(content.text, "plain"));
    } else if (content.has_html) {
        bodies.push_back(std::move(html));
    }
    // Inline files without an HTML body to show them travel beside the other parts.
    std::vector<Node> others;
    if (!content.has_html) {
        for (const RichPart& part : content.related) {
            others.push_back(PartNode(part));
        }
    }
    for (const RichPart& part : content.attachments) {
        others.push_back(PartNode(part));
    }
    if (others.empty() && bodies.size() == 1) {
        return std::move(bodies.front());
    }
    Node mixed = MultipartNode("mixed");
    for (Node& node : bodies) {
        mixed.children.push_back(std::move(node));
    }
    for (Node& node : others) {
        mixed.children.push_back(std::move(node));
    }
    return mixed;
}

// Boundaries "=_" + a letter per level + "_" + digits: none begins another, and neither base64
// nor quoted-printable text can hold "=_". A 7bit text that happens to does moves the digits on.
std::string BoundaryDigits(const RichContent& content) {
    auto ticks = platform::TickCountMilliseconds();
    for (;;) {
        const std::string digits = std::to_string(ticks);
        bool taken = false;
        for (const std::string* text : {&content.text, &content.html}) {
            for (std::size_t at = text->find("=_"); at != std::string::npos && !taken;
                 at = text->find("=_", at + 2)) {
                taken = at + 4 <= text->size() && text->compare(at + 4, digits.size(), digits) == 0;
            }
        }
        if (!taken) {
            return digits;
        }
        ++ticks;
    }
}

const char* EncodingName(TransferEncoding encoding) {
    switch (encoding) {
    case TransferEncoding::Base64:
        return "base64";
    case TransferEncoding::QuotedPrintable:
        return "quoted-printable";
    default:
        return "7bit";
    }
}

// A file given by path, encoded in base64 slice by slice as it is read; or, when the output
// defers files, checked to be there with its size unchanged and noted for the caller to encode.
EmailResult PutFile(SerialOutput& out, const RichPart& part) {
    Base64FileReader reader;
    if (!reader.Open(part.path, part.size)) {
        return EmailResult::FileReadFailed; // gone, or changed since it was added
    }
    if (out.Defers()) {
        out.Defer(part);
        return out.Ok() ? EmailResult::Success : EmailResult::NoMemory;
    }
    std::string block(kBase64SliceOctets, '\0');
    for (;;) {
        std::size_t got = 0;
        if (!reader.Read(&block[0], block.size(), got)) {
            return EmailResult::FileReadFailed;
        }
        if (got == 0) {
            break;
        }
        out.Put(std::string_view(block.data(), got));
    }
    return out.Ok() ? EmailResult::Success : EmailResult::NoMemory;
}

class Writer {
public:
    Writer(SerialOutput& out, std::string digits) : out_(out), digits_(std::move(digits)) {}

    // The content fields of a node, each line ending in CR LF.
    std::string Fields(const Node& node) const {
        std::string fields;
        switch (node.kind) {
        case Node::Kind::Text: {
            const TextForm form = ChooseTextForm(*node.text);
            fields += "Content-Type: text/";
            fields += node.text_subtype;
            fields += "; charset=";
            fields += form.charset;
            fields += "\r\nContent-Transfer-Encoding: ";
            fields += EncodingName(form.encoding);
            fields += "\r\n";
            break;
        }
        case Node::Kind::Part: {
            const RichPart& part = *node.part;
            FileNameParameters names;
            if (!part.name.empty()) {
                names = MakeFileNameParameters(part.name);
            }
            fields += "Content-Type: " + part.media_type + names.name + "\r\n";
            if (!part.as_is) {
                fields += "Content-Transfer-Encoding: base64\r\n";
            } else {
                bool eight_bit = false;
                for (char c : part.data) {
                    eight_bit = eight_bit || static_cast<unsigned char>(c) >= 128;
                }
                fields += eight_bit ? "Content-Transfer-Encoding: 8bit\r\n"
                                    : "Content-Transfer-Encoding: 7bit\r\n";
            }
            fields += part.inline_disposition ? "Content-Disposition: inline"
                                              : "Content-Disposition: attachment";
            fields += names.filename + "\r\n";
            if (!part.content_id.empty()) {
                fields += "Content-ID: <" + part.content_id + ">\r\n";
            }
            break;
        }
        case Node::Kind::Multipart:
            fields += "Content-Type: multipart/";
            fields += node.multipart;
            if (node.type_parameter != nullptr) {
                fields += "; type=\"";
                fields += node.type_parameter;
                fields += "\"";
            }
            fields += ";\r\n boundary=\"" + Boundary(node) + "\"\r\n";
            break;
        }
        return fields;
    }

    EmailResult Body(const Node& node) {
        switch (node.kind) {
        case Node::Kind::Text: {
            const std::string& text = *node.text;
            switch (ChooseTextForm(text).encoding) {
            case TransferEncoding::Base64:
                out_.PutBase64(text.data(), text.size());
                break;
            case TransferEncoding::QuotedPrintable:
                out_.PutQuotedPrintable(text.data(), text.size(), true);
                break;
            default:
                out_.Put(text);
                break;
            }
            break;
        }
        case Node::Kind::Part:
            if (!node.part->path.empty()) {
                return PutFile(out_, *node.part);
            }
            if (node.part->as_is) {
                out_.Put(node.part->data);
            } else {
                out_.PutBase64(node.part->data.data(), node.part->data.size());
            }
            break;
        case Node::Kind::Multipart: {
            const std::string boundary = Boundary(node);
            bool first = true;
            for (const Node& child : node.children) {
                out_.Put(first ? "--" : "\r\n--");
                first = false;
                out_.Put(boundary);
                out_.Put("\r\n");
                out_.Put(Fields(child));
                out_.Put("\r\n");
                const EmailResult result = Body(child);
                if (result != EmailResult::Success) {
                    return result;
                }
            }
            PutCloseDelimiter(out_, boundary);
            break;
        }
        }
        return out_.Ok() ? EmailResult::Success : EmailResult::NoMemory;
    }

private:
    std::string Boundary(const Node& node) const {
        return std::string("=_") + node.multipart[0] + "_" + digits_;
    }

    SerialOutput& out_;
    std::string digits_;
};

} // namespace

EmailResult RichContent::Write(std::string& head, SerialOutput& out,
                               std::string& boundary_digits) const {
    const Node top = Structure(*this);
    if (boundary_digits.empty()) {
        boundary_digits = BoundaryDigits(*this);
    }
    Writer writer(out, boundary_digits);
    head += writer.Fields(top);
    head += "\r\n";
    out.Put(head);
    return writer.Body(top);
}

} // namespace xamo
