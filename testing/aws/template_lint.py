#!/usr/bin/env python3
"""Checks the CloudFormation templates a program sent to the local AWS with cfn-lint.

Usage:
  template_lint.py collect LOG DIR
      Writes every template body of LOG (the shim's request log, JSON) into DIR, one file per distinct
      body: the TemplateBody of ValidateTemplate, CreateStack and UpdateStack, and for a
      TemplateURL the body of the S3 upload it names. Exit 1 when a template is not in the
      log.
  template_lint.py lint DIR
      Runs cfn-lint over every template in DIR; prints what it finds and exits 1 when it
      reports an error or a warning (but W3010: the zone is the user's choice), 0 when it
      passes (also when DIR holds no template).
"""
import glob
import hashlib
import json
import os
import subprocess
import sys
import urllib.parse

TEMPLATE_ACTIONS = ('ValidateTemplate', 'CreateStack', 'UpdateStack')


def collect(log_path, out_dir):
    with open(log_path) as f:
        log = json.load(f)
    uploads = {}
    for e in log:
        if e.get('method') == 'PUT' and 'body' in e:
            uploads[e['path'].rsplit('/', 1)[-1]] = e['body']
    bodies, missing = [], []
    for e in log:
        if e.get('action') not in TEMPLATE_ACTIONS:
            continue
        form = urllib.parse.parse_qs(e.get('body', ''))
        if 'TemplateBody' in form:
            bodies.append(form['TemplateBody'][0])
        elif 'TemplateURL' in form:
            url = form['TemplateURL'][0]
            name = urllib.parse.urlsplit(url).path.rsplit('/', 1)[-1]
            if name in uploads:
                bodies.append(uploads[name])
            else:
                missing.append(url)
        elif e.get('action') != 'UpdateStack':  # an update may keep the stack's template
            missing.append('a %s without a template' % e['action'])
    os.makedirs(out_dir, exist_ok=True)
    for body in bodies:
        digest = hashlib.sha256(body.encode()).hexdigest()[:16]
        with open(os.path.join(out_dir, digest + '.json'), 'w') as f:
            f.write(body)
    for what in missing:
        sys.stderr.write('not in the request log: the template of %s\n' % what)
    return 1 if missing else 0


def lint(in_dir):
    files = sorted(glob.glob(os.path.join(in_dir, '*.json')))
    if not files:
        return 0
    # The zone of a cluster's VMs is the one its parameters file names, written into the
    # template on purpose (W3010, "Avoid hardcoding availability zones").
    # Exit status bits of cfn-lint: 2 errors, 4 warnings, 8 informational.
    p = subprocess.run(['cfn-lint', '--format', 'parseable', '--ignore-checks', 'W3010', '--']
                       + files,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    sys.stdout.write(p.stdout)
    if p.returncode & ~8:
        sys.stdout.write('cfn-lint exit status %d over %d templates\n' % (p.returncode, len(files)))
        return 1
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'collect':
        return collect(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 3 and sys.argv[1] == 'lint':
        return lint(sys.argv[2])
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main())
