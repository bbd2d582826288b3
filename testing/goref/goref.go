// goref answers generated cases with Go's own standard library: text/template,
// fmt, encoding/json and flag. It reads one case a line from standard input
// and writes one answer a line to standard output. Every field of a line is
// hex-encoded and fields are separated by tabs, so any byte survives.
//
//	t  text data-json                  -> perr|xerr|ok  output-or-error
//	f  format arg...                   -> text          (arg: kind ":" value)
//	j  type json                       -> ok|err        marshalled-or-error
//	g  flag-defs args...               -> ok|err  error  output  values  rest
package main

import (
	"bufio"
	"bytes"
	"encoding/hex"
	"encoding/json"
	"flag"
	"fmt"
	"math"
	"os"
	"strconv"
	"strings"
	"text/template"
	"time"
)

func main() {
	in := bufio.NewReader(os.Stdin)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for {
		line, err := in.ReadString('\n')
		if line == "" && err != nil {
			return
		}
		fields := strings.Split(strings.TrimSuffix(line, "\n"), "\t")
		dec := make([]string, len(fields))
		for i, f := range fields {
			b, e := hex.DecodeString(f)
			if e != nil {
				fmt.Fprintln(os.Stderr, "goref: bad field:", e)
				os.Exit(1)
			}
			dec[i] = string(b)
		}
		var ans []string
		switch dec[0] {
		case "t":
			ans = runTemplate(dec[1], dec[2])
		case "f":
			ans = runFmt(dec[1], dec[2:])
		case "j":
			ans = runJSON(dec[1], dec[2])
		case "g":
			ans = runFlag(dec[1], dec[2:])
		default:
			fmt.Fprintln(os.Stderr, "goref: unknown case kind", dec[0])
			os.Exit(1)
		}
		for i, a := range ans {
			if i > 0 {
				out.WriteByte('\t')
			}
			out.WriteString(hex.EncodeToString([]byte(a)))
		}
		out.WriteByte('\n')
	}
}

// numbers turns json.Number leaves into int, uint or float64, as the data
// our side builds from the same text.
func numbers(v interface{}) interface{} {
	switch x := v.(type) {
	case json.Number:
		if i, err := strconv.ParseInt(string(x), 10, 64); err == nil {
			return int(i)
		}
		if u, err := strconv.ParseUint(string(x), 10, 64); err == nil {
			return uint(u)
		}
		f, _ := strconv.ParseFloat(string(x), 64)
		return f
	case []interface{}:
		for i := range x {
			x[i] = numbers(x[i])
		}
		// No spare capacity: slice could reach what encoding/json's growth left past the end.
		return x[:len(x):len(x)]
	case map[string]interface{}:
		for k := range x {
			x[k] = numbers(x[k])
		}
	}
	return v
}

func runTemplate(text, data string) []string {
	var d interface{}
	dec := json.NewDecoder(strings.NewReader(data))
	dec.UseNumber()
	if err := dec.Decode(&d); err != nil {
		return []string{"bad", err.Error()}
	}
	d = numbers(d)
	t, err := template.New("t").Parse(text)
	if err != nil {
		return []string{"perr", err.Error()}
	}
	var buf bytes.Buffer
	if err := t.Execute(&buf, d); err != nil {
		return []string{"xerr", err.Error()}
	}
	return []string{"ok", buf.String()}
}

func runFmt(format string, args []string) []string {
	var a []interface{}
	for _, s := range args {
		kind, val, _ := strings.Cut(s, ":")
		switch kind {
		case "i":
			i, _ := strconv.ParseInt(val, 10, 64)
			a = append(a, int(i))
		case "u":
			u, _ := strconv.ParseUint(val, 10, 64)
			a = append(a, uint(u))
		case "f":
			bits, _ := strconv.ParseUint(val, 16, 64)
			a = append(a, math.Float64frombits(bits))
		case "s":
			a = append(a, val)
		case "b":
			a = append(a, val == "true")
		case "n":
			a = append(a, nil)
		}
	}
	return []string{fmt.Sprintf(format, a...)}
}

func runJSON(typ, text string) []string {
	var v interface{}
	switch typ {
	case "string":
		v = text
	case "float64":
		bits, _ := strconv.ParseUint(text, 16, 64)
		v = math.Float64frombits(bits)
	case "float32":
		bits, _ := strconv.ParseUint(text, 16, 64)
		v = float32(math.Float64frombits(bits))
	default:
		var p interface{}
		switch typ {
		case "any":
			p = new(interface{})
		case "map[string]int64":
			p = new(map[string]int64)
		case "map[string][]float64":
			p = new(map[string][]float64)
		case "[]string":
			p = new([]string)
		}
		if err := json.Unmarshal([]byte(text), p); err != nil {
			return []string{"err", err.Error()}
		}
		v = p
	}
	b, err := json.Marshal(v)
	if err != nil {
		return []string{"err", err.Error()}
	}
	return []string{"ok", string(b)}
}

// runFlag: defs holds "name\x1ftype\x1fdefault\x1fusage" entries, each ended by \x1e.
func runFlag(defs string, args []string) []string {
	fs := flag.NewFlagSet("prog", flag.ContinueOnError)
	var out bytes.Buffer
	fs.SetOutput(&out)
	for _, line := range strings.Split(defs, "\x1e") {
		if line == "" {
			continue
		}
		p := strings.SplitN(line, "\x1f", 4)
		name, typ, def, usage := p[0], p[1], p[2], p[3]
		switch typ {
		case "bool":
			b, _ := strconv.ParseBool(def)
			fs.Bool(name, b, usage)
		case "int":
			i, _ := strconv.ParseInt(def, 0, 64)
			fs.Int(name, int(i), usage)
		case "int64":
			i, _ := strconv.ParseInt(def, 0, 64)
			fs.Int64(name, i, usage)
		case "uint64":
			u, _ := strconv.ParseUint(def, 0, 64)
			fs.Uint64(name, u, usage)
		case "float64":
			f, _ := strconv.ParseFloat(def, 64)
			fs.Float64(name, f, usage)
		case "string":
			fs.String(name, def, usage)
		case "duration":
			d, _ := time.ParseDuration(def)
			fs.Duration(name, d, usage)
		}
	}
	err := fs.Parse(args)
	status, etext := "ok", ""
	if err != nil {
		status, etext = "err", err.Error()
	}
	var vals []string
	fs.VisitAll(func(f *flag.Flag) { vals = append(vals, f.Name+"="+f.Value.String()) })
	return []string{status, etext, out.String(), strings.Join(vals, "\n"), strings.Join(fs.Args(), "\n")}
}
