#!/usr/bin/env python3
"""Kills a version's archive, extract, patch or restore job at random moments and checks what the
next versions scan finds: every version as it was or as the job's finished result, its data
whole, and nothing an interrupted job leaves behind.

usage: kill_trials.py BENCH PROJECT JOB TRIALS [SEED]
  PROJECT  a project folder whose version "v2" (child of "v1") is live, as the jobs start
  JOB      archive | extract | patch | restore (extract and restore first make their start state)
Works on copies in a temporary folder; PROJECT is not changed. Prints one line per outcome count.
"""
import filecmp, json, os, random, shutil, signal, subprocess, sys, tempfile, time, zipfile

def run(bench, *args, env):
    return subprocess.run([bench, *args], env=env, capture_output=True, text=True)

def tree(root):
    out = {}
    for d, dirs, files in os.walk(root):
        for f in files:
            p = os.path.join(d, f)
            with open(p, 'rb') as h:
                out[os.path.relpath(p, root)] = h.read()
    return out

def zip_tree(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}

def leftovers(project):
    return [n for n in os.listdir(project) if n.startswith('.') and n != '.twk']

def main():
    bench, project, job, trials = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 1)
    work = tempfile.mkdtemp(prefix='twk-kill-')
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, 'data'))
    want = tree(os.path.join(project, 'v2'))
    start = os.path.join(work, 'start')
    shutil.copytree(project, start, symlinks=True)
    if job in ('extract', 'restore'):
        first = 'archive-version' if job == 'extract' else 'patch-version'
        r = run(bench, first, start, 'v2', env=env)
        assert r.stdout.strip() == 'ok', r.stdout + r.stderr
    command = {'archive': 'archive-version', 'extract': 'extract-version',
               'patch': 'patch-version', 'restore': 'restore-version'}[job]
    # How long an uninterrupted run takes, to spread the kills over it.
    probe = os.path.join(work, 'probe')
    shutil.copytree(start, probe, symlinks=True)
    t0 = time.monotonic()
    r = run(bench, command, probe, 'v2', env=env)
    span = time.monotonic() - t0
    assert r.stdout.strip() == 'ok', r.stdout + r.stderr
    shutil.rmtree(probe)
    counts = {}
    for trial in range(trials):
        p = os.path.join(work, 'p')
        shutil.rmtree(p, ignore_errors=True)
        shutil.rmtree(env['XDG_DATA_HOME'], ignore_errors=True)
        shutil.copytree(start, p, symlinks=True)
        child = subprocess.Popen([bench, command, p, 'v2'], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, span * 1.1))
        child.send_signal(signal.SIGKILL)
        child.wait()
        scan = run(bench, 'scan-versions', p, env=env)
        problems = []
        if scan.returncode != 0:
            problems.append('scan: ' + scan.stdout + scan.stderr)
        left = leftovers(p)
        if left:
            problems.append(f'left: {left}')
        v = {x['dir_name']: x for x in json.load(open(os.path.join(p, '.twk', 'project.json')))['versions']}
        rec = v.get('v2')
        state = 'missing'
        if rec is None:
            problems.append('v2 has no record')
        elif rec.get('patched'):
            state = 'patched'
            zip_name = rec.get('patch') or 'v2.patch.zip'
            if os.path.exists(os.path.join(p, 'v2')):
                problems.append('patched, yet the folder is there')
            check = os.path.join(work, 'check')
            shutil.rmtree(check, ignore_errors=True)
            shutil.copytree(p, check, symlinks=True)
            r = run(bench, 'restore-version', check, 'v2', env=env)
            if r.stdout.strip() != 'ok' or tree(os.path.join(check, 'v2')) != want:
                problems.append('the patch does not restore the version: ' + r.stdout.strip())
            shutil.rmtree(check)
        elif rec.get('archived'):
            state = 'archived'
            zip_path = os.path.join(p, rec.get('archive') or 'v2.zip')
            if os.path.exists(os.path.join(p, 'v2')):
                problems.append('archived, yet the folder is there')
            try:
                if zip_tree(zip_path) != want:
                    problems.append('the archive differs from the version')
            except Exception as e:
                problems.append(f'the archive cannot be read: {e}')
        else:
            state = 'live'
            if tree(os.path.join(p, 'v2')) != want:
                problems.append('the live folder differs from the version')
        key = state if not problems else state + ' WRONG'
        counts[key] = counts.get(key, 0) + 1
        for x in problems:
            print(f'trial {trial}: {x}', file=sys.stderr)
    shutil.rmtree(work)
    print(f'{job}: span {span:.2f} s, {trials} kills: {counts}')

if __name__ == '__main__':
    main()
