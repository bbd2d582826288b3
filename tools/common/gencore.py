"""The core the tree's code generators share: C literals, write-if-changed
outputs, the listing CMake reads at configure time, and the grammar of a row
that stands for one REST or SDK call.

A generator imports it by its directory:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
    import gencore

Nothing here knows the C++ a generator writes; that stays in the generator.
"""
import os
import re
import sys
import tempfile

# ---- errors


class TableError(Exception):
    """A row or table the generator refuses; the text names where."""


# ---- C and C++ literals

_NAMED = {"\n": "\\n", "\t": "\\t", "\r": "\\r", '"': '\\"', "\\": "\\\\"}


def c_string(text, ascii_only=False):
    """The C/C++ string literal of 'text', quotes included.

    '"' and '\\' are escaped, newline, tab and carriage return by name, every
    other control byte and DEL by a three-digit octal escape: an octal escape
    ends after three digits, so a digit that follows stays a digit (a hex
    escape would swallow it). With 'ascii_only', the bytes of a non-ASCII
    character are written as octal escapes too, so the literal holds the
    UTF-8 bytes whatever the source character set. A '?' after a '?' is
    escaped, so no text reads as a trigraph (compilers warn of them).
    """
    out = ['"']
    for i, ch in enumerate(text):
        o = ord(ch)
        if ch in _NAMED:
            out.append(_NAMED[ch])
        elif o < 0x20 or o == 0x7F:
            out.append("\\%03o" % o)
        elif ch == "?" and i and text[i - 1] == "?":
            out.append("\\?")
        elif o > 0x7F and ascii_only:
            out.extend("\\%03o" % b for b in ch.encode("utf-8"))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


CPP_KEYWORDS = frozenset("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue
co_await co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr
operator or or_eq private protected public register reinterpret_cast requires return short signed
sizeof static static_assert static_cast struct switch template this thread_local throw true try
typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq""".split())


def cpp_ident(name):
    """'name' as a C++ identifier: a keyword gets a trailing '_'."""
    return name + "_" if name in CPP_KEYWORDS else name


# ---- outputs


def write_if_changed(path, text):
    """Writes 'text' to 'path' (making its directory) unless the file already
    holds exactly that text, so an unchanged output keeps its time stamp and
    nothing rebuilds for nothing. The file is replaced whole (written beside
    it, then renamed), never left half written. Returns whether it wrote."""
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except FileNotFoundError:
        pass
    d = os.path.dirname(path) or "."
    os.makedirs(d, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=d, prefix="." + os.path.basename(path) + ".")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise
    return True


def add_list_argument(parser):
    """Adds --list, the listing CMake asks for at configure time."""
    parser.add_argument("--list", action="store_true",
                        help="print the files this run would write, one per line, and write nothing")


def lazy_outputs(paths, build):
    """(path, text) pairs for emit() whose texts come from one call of
    build() (a list of texts, one per path), made only when first asked."""
    made = []

    def text(i):
        if not made:
            made.append(build())
            if len(made[0]) != len(paths):
                raise TableError("%d texts for %d files" % (len(made[0]), len(paths)))
        return made[0][i]

    return [(p, (lambda i=i: text(i))) for i, p in enumerate(paths)]


def emit(outputs, listing, stream=None):
    """The end of a generator's run. 'outputs' is a list of (path, text)
    pairs, where text may be a function giving the text, so that a listing
    run does not build it. With 'listing', prints the paths, one per line
    (the protocol of tools/common/generate.cmake); otherwise writes each
    file whose text changed. Returns the paths."""
    paths = [p for p, _ in outputs]
    if len(set(paths)) != len(paths):
        raise TableError("one file written twice: %s" % sorted({p for p in paths if paths.count(p) > 1}))
    if listing:
        stream = stream or sys.stdout
        for p in paths:
            stream.write(p + "\n")
        return paths
    for p, text in outputs:
        write_if_changed(p, text() if callable(text) else text)
    return paths


# ---- the row grammar
#
# A row stands for one call. It names the call either as REST ("VERB /path",
# with "{wire}" segments filled from path parameters) or as an SDK call (a
# name checked against the service model's operations), its parameters as
# "Field wire place type" and its results as "code payload" (REST) or a
# payload alone (SDK).

VERBS = ("GET", "POST", "PUT", "PATCH", "DELETE", "HEAD")
PLACES = ("path", "query", "body", "header")
_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
_PATH = re.compile(r"(/[A-Za-z0-9_.\-~{}]+)+/?|/")


def check_keys(d, allowed, where, required=()):
    """Refuses a row that is not a mapping, lacks a required key or holds
    one not in 'allowed'."""
    if not isinstance(d, dict):
        raise TableError("%s: a row is a mapping, not %r" % (where, d))
    missing = [k for k in required if k not in d]
    if missing:
        raise TableError("%s: needs %s" % (where, ", ".join(missing)))
    unknown = set(d) - set(allowed) - set(required)
    if unknown:
        raise TableError("%s: unknown keys %s" % (where, sorted(unknown)))


def ident(s, where):
    """'s' when it is a C identifier, else refused."""
    if not isinstance(s, str) or not _NAME.fullmatch(s):
        raise TableError("%s: not a name: %r" % (where, s))
    return s


def verb(v, where, verbs=VERBS):
    """An HTTP verb, upper case, one of 'verbs'."""
    if v not in verbs:
        raise TableError("%s: verb %r" % (where, v))
    return v


class Call:
    """What a row calls: verb and path for REST, the SDK call's name for an
    SDK. 'path_names' are the {wire} segments of the path, in order."""

    def __init__(self, verb=None, path=None, sdk=None):
        self.verb, self.path, self.sdk = verb, path, sdk
        self.path_names = re.findall(r"\{([^{}]+)\}", path or "")

    def __repr__(self):
        return "%s %s" % (self.verb, self.path) if self.sdk is None else self.sdk


def parse_http(text, where):
    """A REST call, "VERB /path"; a segment "{name}" takes a path parameter.
    Refuses dot segments, blanks, a query or a fragment in the path."""
    parts = text.split() if isinstance(text, str) else []
    if len(parts) != 2:
        raise TableError('%s: http is "METHOD /path"' % where)
    v, path = parts
    verb(v, where)
    if not _PATH.fullmatch(path) or "/../" in path + "/" or "/./" in path + "/":
        raise TableError("%s: bad path %r" % (where, path))
    for seg in path.split("/"):
        if ("{" in seg or "}" in seg) and not re.fullmatch(r"\{[A-Za-z_][A-Za-z0-9_.\-]*\}", seg):
            raise TableError("%s: path segment %r" % (where, seg))
    call = Call(verb=v, path=path)
    if len(set(call.path_names)) != len(call.path_names):
        raise TableError("%s: a path parameter given twice in %s" % (where, path))
    return call


def parse_sdk_call(name, where, operations=None):
    """An SDK call by its name; with 'operations' (the service model's), one
    that the model has."""
    ident(name, where)
    if operations is not None and name not in operations:
        raise TableError("%s: the model lacks %s" % (where, name))
    return Call(sdk=name)


class Param:
    """One parameter: the record's field, its name on the wire, where it goes
    and its type (the generator's own type words)."""

    def __init__(self, field, wire, place, type_):
        self.field, self.wire, self.place, self.type = field, wire, place, type_


def parse_param(text, where, places=PLACES):
    """A parameter, "Field wire place type"."""
    parts = text.split() if isinstance(text, str) else []
    if len(parts) != 4:
        raise TableError('%s: a parameter is "Field wire place type": %r' % (where, text))
    field, wire, place, type_ = parts
    ident(field, where)
    if place not in places:
        raise TableError("%s: place %r of %s" % (where, place, field))
    return Param(field, wire, place, type_)


def check_params(call, params, where):
    """Each field once; with a REST call, every path parameter in the path
    and every {segment} of the path bound."""
    names = [p.field for p in params]
    if len(set(names)) != len(names):
        raise TableError("%s: a field given twice" % where)
    if call is None or call.path is None:
        return
    bound = [p.wire for p in params if p.place == "path"]
    for w in bound:
        if w not in call.path_names:
            raise TableError("%s: path parameter %s not in %s" % (where, w, call.path))


class Result:
    """One result: the HTTP status (None for an SDK call) and its payload
    (None for "-", nothing read)."""

    def __init__(self, code, payload):
        self.code, self.payload = code, payload


def parse_result(text, where, codes=None):
    """A REST result, "code payload" ("-": no payload), with the code one of
    'codes' when given; or, for an SDK call, the payload alone."""
    parts = text.split() if isinstance(text, str) else []
    if len(parts) == 1:
        return Result(None, None if parts[0] == "-" else parts[0])
    if len(parts) != 2 or not parts[0].isdigit():
        raise TableError('%s: a response is "code payload": %r' % (where, text))
    code = int(parts[0])
    if codes is not None and code not in codes:
        raise TableError("%s: no record word for status %d" % (where, code))
    return Result(code, None if parts[1] == "-" else parts[1])
