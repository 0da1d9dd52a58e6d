// quillmap-makecells: turns the readable chart sources (data/charts/*.txt)
// into S-57 cells with GDAL's S-57 writer. GDAL writes only from S-57
// primitives, so every point gets an isolated node, every line or ring a
// node and an edge, and each feature points at them.
//
// Source format, one statement a line ('#' starts a comment):
//   cell <name> <usage band> <compilation scale> <agency>
//   point|line|area <S-57 class> [key=value ...] | lon lat, lon lat, ...
//   soundings | lon lat depth, lon lat depth, ...
// Values may be quoted ("Testhavn Sound"); lists are comma-separated
// (COLOUR=3,1). `id=NAME` names an object, `master=NAME` makes it a part
// (slave) of the named one.
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Vertex {
    double lon, lat, z;
};

struct Statement {
    std::string kind, cls;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Vertex> pts;
    int line = 0;
};

struct Cell {
    std::string name;
    int band = 5, scale = 12000, agency = 1;
    std::vector<Statement> objects;
};

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "quillmap-makecells: %s\n", why.c_str());
    std::exit(1);
}

// The cells declare lexical level 1 (ISO 8859-1); the sources are UTF-8.
std::string latin1(const std::string& s, int line) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += char(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3Fu);
            if (cp > 0xFF) die("line " + std::to_string(line) + ": character outside Latin-1");
            out += char(cp);
        } else {
            die("line " + std::to_string(line) + ": character outside Latin-1");
        }
    }
    return out;
}

std::vector<std::string> tokens(const std::string& s, int line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any || !cur.empty()) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (quoted) die("line " + std::to_string(line) + ": unterminated quote");
    if (any || !cur.empty()) out.push_back(cur);
    return out;
}

std::vector<Cell> parse(const fs::path& file) {
    std::ifstream in(file);
    if (!in) die("cannot read " + file.string());
    std::vector<Cell> cells;
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        ++lineNo;
        size_t hash = text.find('#');
        if (hash != std::string::npos) text.erase(hash);
        size_t bar = text.find('|');
        auto head = tokens(text.substr(0, bar), lineNo);
        if (head.empty()) continue;
        if (head[0] == "cell") {
            if (head.size() != 5) die("line " + std::to_string(lineNo) + ": cell <name> <band> <scale> <agency>");
            cells.push_back(Cell{head[1], std::stoi(head[2]), std::stoi(head[3]), std::stoi(head[4]), {}});
            continue;
        }
        if (cells.empty()) die("line " + std::to_string(lineNo) + ": object before any cell");
        Statement s;
        s.line = lineNo;
        s.kind = head[0];
        size_t first = 1;
        if (s.kind == "soundings") s.cls = "SOUNDG";
        else if (s.kind == "point" || s.kind == "line" || s.kind == "area") {
            if (head.size() < 2) die("line " + std::to_string(lineNo) + ": class missing");
            s.cls = head[1];
            first = 2;
        } else {
            die("line " + std::to_string(lineNo) + ": unknown statement " + s.kind);
        }
        for (size_t i = first; i < head.size(); ++i) {
            size_t eq = head[i].find('=');
            if (eq == std::string::npos) die("line " + std::to_string(lineNo) + ": expected key=value");
            s.attrs.emplace_back(head[i].substr(0, eq), latin1(head[i].substr(eq + 1), lineNo));
        }
        if (bar == std::string::npos) die("line " + std::to_string(lineNo) + ": coordinates missing");
        std::stringstream coords(text.substr(bar + 1));
        for (std::string v; std::getline(coords, v, ',');) {
            std::istringstream vs(v);
            Vertex p{0, 0, 0};
            if (!(vs >> p.lon >> p.lat)) continue;
            vs >> p.z;
            s.pts.push_back(p);
        }
        size_t need = s.kind == "area" ? 3 : s.kind == "line" ? 2 : 1;
        if (s.pts.size() < need) die("line " + std::to_string(lineNo) + ": too few coordinates");
        cells.back().objects.push_back(std::move(s));
    }
    return cells;
}

// Object class codes from GDAL's own S-57 tables.
std::map<std::string, int> objectCodes() {
    const char* csv = CPLFindFile("gdal", "s57objectclasses.csv");
    if (!csv) die("GDAL's s57objectclasses.csv not found");
    std::ifstream in(csv);
    std::map<std::string, int> codes;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        int code = std::atoi(line.c_str());
        // Third field is the acronym; the second may hold commas only inside quotes.
        size_t p = 0;
        int field = 0;
        bool q = false;
        std::string acr;
        for (; p < line.size(); ++p) {
            char c = line[p];
            if (c == '"') q = !q;
            else if (c == ',' && !q) {
                if (++field == 3) break;
            } else if (field == 2) acr += c;
        }
        if (!acr.empty()) codes[acr] = code;
    }
    return codes;
}

int group(const std::string& cls) {
    static const char* skin[] = {"DEPARE", "DRGARE", "LNDARE", "UNSARE", "FLODOC", "HULKES", "PONTON", nullptr};
    for (int i = 0; skin[i]; ++i)
        if (cls == skin[i]) return 1;
    return 2;
}

class Writer {
public:
    Writer(const fs::path& path, const Cell& cell, const std::map<std::string, int>& codes) : cell_(cell), codes_(codes) {
        GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("S57");
        if (!drv) die("GDAL has no S-57 driver");
        int nodes = 0, edges = 0, isolated = 0;
        for (const auto& o : cell.objects) {
            if (o.kind == "point" || o.kind == "soundings") ++isolated;
            else {
                ++edges;
                nodes += o.kind == "line" ? 2 : 1;
            }
        }
        std::map<std::string, std::string> opt = {
            {"S57_EXPP", "1"}, {"S57_INTU", std::to_string(cell.band)}, {"S57_EDTN", "1"}, {"S57_UPDN", "0"},
            {"S57_UADT", "20260101"}, {"S57_ISDT", "20260101"}, {"S57_STED", "03.1"},
            {"S57_AGEN", std::to_string(cell.agency)}, {"S57_COMT", "Fictional test chart - not for navigation"},
            {"S57_AALL", "1"}, {"S57_NALL", "1"}, {"S57_NOMR", "0"},
            {"S57_NOGR", std::to_string(cell.objects.size())}, {"S57_NOLR", "0"},
            {"S57_NOIN", std::to_string(isolated)}, {"S57_NOCN", std::to_string(nodes)},
            {"S57_NOED", std::to_string(edges)}, {"S57_HDAT", "2"}, {"S57_VDAT", "17"}, {"S57_SDAT", "12"},
            {"S57_CSCL", std::to_string(cell.scale)}, {"S57_COMF", "10000000"}, {"S57_SOMF", "10"}};
        CPLStringList list;
        for (const auto& [k, v] : opt) list.SetNameValue(k.c_str(), v.c_str());
        fs::remove(path);
        ds_.reset(drv->Create(path.string().c_str(), 0, 0, 0, GDT_Unknown, list.List()));
        if (!ds_) die("cannot create " + path.string());
        vi_ = layer("IsolatedNode");
        vc_ = layer("ConnectedNode");
        ve_ = layer("Edge");
    }

    void write() {
        // Parts first learn their master's name; the master lists them.
        std::map<std::string, std::vector<std::string>> slaves;
        std::map<const Statement*, int> fidn;
        int next = 1000;
        for (const auto& o : cell_.objects) fidn[&o] = next++;
        std::map<std::string, const Statement*> byId;
        for (const auto& o : cell_.objects)
            for (const auto& [k, v] : o.attrs)
                if (k == "id") byId[v] = &o;
        for (const auto& o : cell_.objects)
            for (const auto& [k, v] : o.attrs)
                if (k == "master") {
                    if (!byId.count(v)) die("line " + std::to_string(o.line) + ": no object " + v);
                    slaves[v].push_back(lnam(fidn[&o]));
                }
        for (const auto& o : cell_.objects) {
            std::vector<std::string> parts;
            for (const auto& [k, v] : o.attrs)
                if (k == "id" && slaves.count(v)) parts = slaves[v];
            feature(o, fidn[&o], parts);
        }
        ds_.reset();
    }

private:
    OGRLayer* layer(const char* name) {
        OGRLayer* l = ds_->GetLayerByName(name);
        if (!l) die(std::string("no layer ") + name);
        return l;
    }
    std::string lnam(int fidn) const {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04X%08X%04X", unsigned(cell_.agency), unsigned(fidn), 1u);
        return buf;
    }
    int node(OGRLayer* l, int rcnm, const OGRGeometry& g) {
        OGRFeature f(l->GetLayerDefn());
        int rcid = ++rcid_;
        f.SetField("RCNM", rcnm);
        f.SetField("RCID", rcid);
        f.SetGeometry(&g);
        if (l->CreateFeature(&f) != OGRERR_NONE) die("cannot write a node");
        return rcid;
    }
    // An edge between two connected nodes through the inner vertices.
    int edge(const std::vector<Vertex>& pts, int from, int to) {
        OGRFeature f(ve_->GetLayerDefn());
        int rcid = ++rcid_;
        f.SetField("RCNM", 130);
        f.SetField("RCID", rcid);
        OGRLineString ls;
        for (size_t i = 1; i + 1 < pts.size(); ++i) ls.addPoint(pts[i].lon, pts[i].lat);
        f.SetGeometry(&ls);
        f.SetField("NAME_RCNM_0", 120);
        f.SetField("NAME_RCID_0", from);
        f.SetField("ORNT_0", 255);
        f.SetField("USAG_0", 255);
        f.SetField("TOPI_0", 1);
        f.SetField("MASK_0", 255);
        f.SetField("NAME_RCNM_1", 120);
        f.SetField("NAME_RCID_1", to);
        f.SetField("ORNT_1", 255);
        f.SetField("USAG_1", 255);
        f.SetField("TOPI_1", 2);
        f.SetField("MASK_1", 255);
        if (ve_->CreateFeature(&f) != OGRERR_NONE) die("cannot write an edge");
        return rcid;
    }

    void feature(const Statement& o, int fidn, const std::vector<std::string>& parts) {
        auto code = codes_.find(o.cls);
        if (code == codes_.end()) die("line " + std::to_string(o.line) + ": unknown class " + o.cls);
        OGRLayer* l = ds_->GetLayerByName(o.cls.c_str());
        if (!l) die("line " + std::to_string(o.line) + ": no layer for " + o.cls);
        OGRFeature f(l->GetLayerDefn());
        int rcnm = 0, rcid = 0;
        int prim = 1;
        if (o.kind == "point") {
            OGRPoint p(o.pts[0].lon, o.pts[0].lat);
            rcnm = 110;
            rcid = node(vi_, 110, p);
        } else if (o.kind == "soundings") {
            OGRMultiPoint mp;
            for (const auto& v : o.pts) {
                OGRPoint p(v.lon, v.lat, v.z);
                mp.addGeometry(&p);
            }
            rcnm = 110;
            rcid = node(vi_, 110, mp);
        } else {
            std::vector<Vertex> pts = o.pts;
            if (o.kind == "area") pts.push_back(pts.front());  // a ring returns to its node
            OGRPoint a(pts.front().lon, pts.front().lat);
            int from = node(vc_, 120, a);
            int to = from;
            if (o.kind == "line") {
                OGRPoint b(pts.back().lon, pts.back().lat);
                to = node(vc_, 120, b);
            }
            rcnm = 130;
            rcid = edge(pts, from, to);
            prim = o.kind == "line" ? 2 : 3;
        }
        f.SetField("RCID", ++frid_);
        f.SetField("PRIM", prim);
        f.SetField("GRUP", group(o.cls));
        f.SetField("OBJL", code->second);
        f.SetField("RVER", 1);
        f.SetField("AGEN", cell_.agency);
        f.SetField("FIDN", fidn);
        f.SetField("FIDS", 1);
        f.SetField("LNAM", lnam(fidn).c_str());
        int one[1] = {rcnm}, id[1] = {rcid}, ornt[1] = {o.kind == "point" || o.kind == "soundings" ? 255 : 1};
        int usag[1] = {o.kind == "area" ? 1 : 255}, mask[1] = {255};
        f.SetField("NAME_RCNM", 1, one);
        f.SetField("NAME_RCID", 1, id);
        f.SetField("ORNT", 1, ornt);
        f.SetField("USAG", 1, usag);
        f.SetField("MASK", 1, mask);
        if (!parts.empty()) {
            CPLStringList refs;
            std::vector<int> rind(parts.size(), 2);
            for (const auto& p : parts) refs.AddString(p.c_str());
            f.SetField("LNAM_REFS", refs.List());
            f.SetField("FFPT_RIND", int(rind.size()), rind.data());
        }
        for (const auto& [k, v] : o.attrs) {
            if (k == "id" || k == "master") continue;
            int i = f.GetFieldIndex(k.c_str());
            if (i < 0) die("line " + std::to_string(o.line) + ": " + o.cls + " has no attribute " + k);
            if (f.GetFieldDefnRef(i)->GetType() == OFTStringList) {
                CPLStringList items(CSLTokenizeString2(v.c_str(), ",", 0));
                f.SetField(i, items.List());
            } else {
                f.SetField(i, v.c_str());
            }
        }
        if (l->CreateFeature(&f) != OGRERR_NONE) die("line " + std::to_string(o.line) + ": cannot write the object");
    }

    const Cell& cell_;
    const std::map<std::string, int>& codes_;
    GDALDatasetUniquePtr ds_;
    OGRLayer *vi_ = nullptr, *vc_ = nullptr, *ve_ = nullptr;
    int rcid_ = 0, frid_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillmap-makecells <source.txt> <output folder>\n");
        return 2;
    }
    GDALAllRegister();
    auto codes = objectCodes();
    auto cells = parse(argv[1]);
    fs::create_directories(argv[2]);
    for (const auto& c : cells) {
        fs::path out = fs::path(argv[2]) / (c.name + ".000");
        Writer(out, c, codes).write();
        std::printf("%s: %zu objects\n", out.string().c_str(), c.objects.size());
    }
    return 0;
}
