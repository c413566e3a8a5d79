-- The sitting the server runs: the pupils' role calls only these functions. Each is owned by
-- the teacher's role (which made them), runs with its rights and a fixed search path, checks
-- every argument and refuses what is out of order with SQLSTATE KV001 and a reason in Russian.
-- The helpers on every answer's path (kv_utc, kv_hex_secret, kv_sitting) are for those
-- functions alone (no right for anyone else) and run with their caller's fixed search path: a
-- SET clause of their own would cost each call a change of settings, and would keep a SQL
-- function from being inlined, so that it is planned anew at every call.
-- Secrets and tokens are random bytes handed out once as hex and kept only as SHA-256 hashes;
-- codes only as crypt() hashes. A step that may have closed a sitting whose time ran out never
-- raises afterwards (that would undo the closing): it says so in its result instead.
-- Nothing in a body uses a numbered parameter, so that the journal's own marks stay apart.
-- Each step that changes a sitting sends NOTIFY kv_live with the sitting's id and nothing
-- else: any role may send one too, so it only ever means "read again" (live.sql).

-- name: serversitting.functions [sqlite]

-- name: serversitting.functions [postgresql]
CREATE OR REPLACE FUNCTION kv_refuse(reason TEXT) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
    RAISE EXCEPTION USING MESSAGE = reason, ERRCODE = 'KV001';
END
$$;

CREATE OR REPLACE FUNCTION kv_utc(t TIMESTAMPTZ) RETURNS TEXT
LANGUAGE sql STABLE AS $$
    SELECT to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;

-- The grace after the time allowed: an answer given at the last second still travels.
CREATE OR REPLACE FUNCTION kv_grace() RETURNS INTERVAL
LANGUAGE sql IMMUTABLE AS $$ SELECT INTERVAL '5 seconds' $$;

CREATE OR REPLACE FUNCTION kv_hex_secret(value TEXT, what TEXT) RETURNS BYTEA
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    -- No counted repetition ({64}): the regex engine takes far longer over one than over *.
    IF value IS NULL OR length(value) <> 64 OR value !~ '^[0-9a-f]*$' THEN
        PERFORM kv_refuse(what);
    END IF;
    RETURN digest(decode(value, 'hex'), 'sha256');
END
$$;

CREATE OR REPLACE FUNCTION kv_signed_in(in_token TEXT) RETURNS sign_ins
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    signed sign_ins;
    wanted BYTEA := kv_hex_secret(in_token, 'Вход не выполнен: войдите снова.');
BEGIN
    SELECT * INTO signed FROM sign_ins WHERE token_hash = wanted AND expires > now();
    IF NOT FOUND THEN
        PERFORM kv_refuse('Вход не выполнен или устарел: войдите снова.');
    END IF;
    RETURN signed;
END
$$;

-- Scores a sitting and writes it into the journal beside every other sitting.
CREATE OR REPLACE FUNCTION kv_close(in_id UUID) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    s server_sittings;
    v bank_versions;
    asked INTEGER;
    answered_count INTEGER;
    right_count INTEGER;
    total INTEGER;
    pct INTEGER := 0;
    the_mark INTEGER;
    out_of_time BOOLEAN;
    names TEXT;
    notes INTEGER;
    pupil_name TEXT;
    class_text TEXT;
BEGIN
    SELECT * INTO s FROM server_sittings WHERE id = in_id FOR UPDATE;
    IF s.finished IS NOT NULL THEN
        RETURN;
    END IF;
    SELECT * INTO v FROM bank_versions WHERE id = s.version;
    SELECT count(*) FILTER (WHERE shown IS NOT NULL),
           count(*) FILTER (WHERE chosen IS NOT NULL),
           count(*) FILTER (WHERE chosen IS NOT NULL AND answers[chosen + 1] = answers[right_index + 1]),
           count(*)
      INTO asked, answered_count, right_count, total
      FROM server_questions WHERE sitting_id = in_id;
    out_of_time := s.deadline IS NOT NULL AND now() >= s.deadline AND answered_count < total;
    IF s.mode = 'game' THEN
        -- A game that ran out of questions with every answer right was won: the top grade,
        -- as for all fifteen.
        the_mark := CASE WHEN right_count = total THEN v.grades[array_length(v.grades, 1)]
                         ELSE v.grades[right_count + 1] END;
    ELSE
        pct := right_count * 100 / total;
        the_mark := v.marks[pct + 1];
    END IF;
    SELECT string_agg(b.name, '; ' ORDER BY o.n) INTO names
      FROM unnest(s.section_ids) WITH ORDINALITY AS o (id, n)
      JOIN bank_sections b ON b.version = s.version AND b.id = o.id;
    SELECT count(*) INTO notes FROM server_notes WHERE sitting_id = in_id;
    SELECT p.name, c.name INTO pupil_name, class_text
      FROM pupils p JOIN classes c ON c.id = p.class_id WHERE p.id = s.pupil_id;
    UPDATE server_sittings SET finished = now(), timed_out = out_of_time WHERE id = in_id;
    -- A sitting written into the journal waits for the disk, whatever step closed it.
    PERFORM set_config('synchronous_commit', 'on', true);

    INSERT INTO sittings (id, mode, pupil, class_name, host, account, started, finished,
                          time_allowed, sections, question_count, right_count, percent, mark,
                          rungs, timed_out, lost_control, scored_on_server, with_code,
                          client_address)
    VALUES (in_id::text, s.mode, pupil_name, class_text, s.host, s.account, kv_utc(s.started),
            kv_utc(now()), CASE WHEN s.mode = 'game' THEN '' ELSE v.time_text END,
            coalesce(names, ''), CASE WHEN s.mode = 'game' THEN asked ELSE total END,
            right_count, pct, the_mark, CASE WHEN s.mode = 'game' THEN right_count ELSE 0 END,
            out_of_time::int, notes, 1, s.with_code::int, s.client_address);
    INSERT INTO sitting_sections (sitting_id, position, section_id, subject, section)
    SELECT in_id::text, o.n - 1, b.id, coalesce(parent.name, ''), b.name
      FROM unnest(s.section_ids) WITH ORDINALITY AS o (id, n)
      JOIN bank_sections b ON b.version = s.version AND b.id = o.id
      LEFT JOIN bank_sections parent ON parent.version = s.version AND parent.id = b.parent;
    INSERT INTO answers (sitting_id, position, question, answer1, answer2, answer3, answer4,
                         chosen, right_answer, correct, seconds)
    SELECT in_id::text, q.position - 1, q.question, q.answers[1], q.answers[2], q.answers[3],
           q.answers[4], coalesce(q.chosen, -1), q.right_index,
           (q.chosen IS NOT NULL AND q.answers[q.chosen + 1] = q.answers[q.right_index + 1])::int,
           coalesce(extract(epoch FROM coalesce(q.answered, now()) - q.shown), 0)
      FROM server_questions q
     WHERE q.sitting_id = in_id AND (s.mode = 'control' OR q.shown IS NOT NULL);
    INSERT INTO integrity_notes (sitting_id, position, at, seconds, note)
    SELECT in_id::text, n.position, kv_utc(n.at), n.seconds, n.note
      FROM server_notes n WHERE n.sitting_id = in_id;
END
$$;

-- Closes a sitting and tells the teacher's page: every close but the pupil's own finish, whose
-- commit waits for the disk and so must not hold the notifications' lock (kv_sitting).
CREATE OR REPLACE FUNCTION kv_close_and_tell(in_id UUID) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
    PERFORM kv_close(in_id);
    PERFORM pg_notify('kv_live', in_id::text);
END
$$;

-- The sitting behind an id and its secret, locked for this step; one whose time is up is
-- closed first.
CREATE OR REPLACE FUNCTION kv_sitting(in_id TEXT, in_secret TEXT) RETURNS server_sittings
LANGUAGE plpgsql AS $$
DECLARE
    s server_sittings;
    wrong CONSTANT TEXT := 'Работа не найдена или её ключ неверен.';
    hash BYTEA;
BEGIN
    -- A uuid as the server writes it. Every digit becomes 0, so only the dashes may stand out:
    -- cheaper than a regular expression of counted repetitions, which every step would run.
    IF in_id IS NULL OR translate(in_id, '123456789abcdef', '000000000000000')
                        <> '00000000-0000-0000-0000-000000000000' THEN
        PERFORM kv_refuse(wrong);
    END IF;
    hash := kv_hex_secret(in_secret, wrong);
    -- Every call of the pupil's program about its sitting: the time of the call, kept with the
    -- one before it, in the same statement that finds and locks the sitting.
    UPDATE server_sittings SET previous_call = last_call, last_call = now()
     WHERE id = in_id::uuid AND secret_hash = hash RETURNING * INTO s;
    IF NOT FOUND THEN
        PERFORM kv_refuse(wrong);
    END IF;
    -- After a silence the teacher's page hears that the program is back. The finish tells
    -- nobody itself: a notification holds a lock of the whole server until its commit ends,
    -- and the finish's commit waits for the disk, so every other pupil's step would queue
    -- behind it. The program's first call after the finish tells the page instead.
    IF s.finished IS NULL AND now() - coalesce(s.previous_call, s.started) >= kv_silence()
       OR s.finished IS NOT NULL AND s.previous_call <= s.finished THEN
        PERFORM pg_notify('kv_live', s.id::text);
    END IF;
    IF s.finished IS NULL AND s.deadline IS NOT NULL AND now() > s.deadline + kv_grace() THEN
        PERFORM kv_close_and_tell(s.id);
        SELECT * INTO s FROM server_sittings WHERE id = s.id;
    END IF;
    RETURN s;
END
$$;

-- Closes the pupil's running sittings whose time is up; the one still running, if any.
CREATE OR REPLACE FUNCTION kv_running(in_pupil BIGINT) RETURNS server_sittings
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    s server_sittings;
BEGIN
    FOR s IN SELECT * FROM server_sittings
              WHERE pupil_id = in_pupil AND finished IS NULL AND deadline IS NOT NULL
                AND now() > deadline + kv_grace() FOR UPDATE LOOP
        PERFORM kv_close_and_tell(s.id);
    END LOOP;
    SELECT * INTO s FROM server_sittings
     WHERE pupil_id = in_pupil AND finished IS NULL ORDER BY started DESC LIMIT 1 FOR UPDATE;
    RETURN s;
END
$$;

CREATE OR REPLACE FUNCTION kv_classes()
RETURNS TABLE (class_name TEXT, pupil TEXT, with_code BOOLEAN)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
    SELECT c.name, p.name, EXISTS (SELECT 1 FROM pupil_codes pc WHERE pc.pupil_id = p.id)
      FROM classes c JOIN pupils p ON p.class_id = c.id
     WHERE c.hidden = 0 AND p.hidden = 0
     ORDER BY c.name, p.name
$$;

CREATE OR REPLACE FUNCTION kv_outline()
RETURNS TABLE (version BIGINT, mode TEXT, question_count INTEGER, time_text TEXT,
               time_seconds INTEGER, review BOOLEAN, marks INTEGER[], grades INTEGER[])
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
    SELECT id, mode, question_count, time_text, time_seconds, review, marks, grades
      FROM bank_versions ORDER BY id DESC LIMIT 1
$$;

CREATE OR REPLACE FUNCTION kv_outline_sections()
RETURNS TABLE (id TEXT, parent TEXT, name TEXT, ticked BOOLEAN, marks TEXT)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
    SELECT b.id, b.parent, b.name, b.ticked, b.marks FROM bank_sections b
     WHERE b.version = (SELECT max(v.id) FROM bank_versions v)
     ORDER BY b.position
$$;

-- A wrong code counts and is kept: this step answers with a refusal rather than raising one.
CREATE OR REPLACE FUNCTION kv_sign_in(in_class TEXT, in_pupil TEXT, in_code TEXT,
                                      in_host TEXT, in_account TEXT)
RETURNS TABLE (token TEXT, refusal TEXT)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    p_id BIGINT;
    p_class BIGINT;
    c pupil_codes;
    coded BOOLEAN;
    raw BYTEA;
BEGIN
    IF in_class IS NULL OR in_pupil IS NULL OR length(in_class) > 200
       OR length(in_pupil) > 200 OR length(coalesce(in_host, '')) > 200
       OR length(coalesce(in_account, '')) > 200 THEN
        PERFORM kv_refuse('Класс или имя ученика указаны неверно.');
    END IF;
    SELECT p.id, p.class_id INTO p_id, p_class
      FROM pupils p JOIN classes k ON k.id = p.class_id
     WHERE k.name = in_class AND p.name = in_pupil AND p.hidden = 0 AND k.hidden = 0;
    IF NOT FOUND THEN
        PERFORM kv_refuse('Такого ученика нет в списке класса.');
    END IF;
    SELECT EXISTS (SELECT 1 FROM pupil_codes pc JOIN pupils q ON q.id = pc.pupil_id
                    WHERE q.class_id = p_class) INTO coded;
    IF coded THEN
        SELECT * INTO c FROM pupil_codes WHERE pupil_id = p_id FOR UPDATE;
        IF NOT FOUND THEN
            PERFORM kv_refuse('У ученика нет кода входа: его выдаёт учитель.');
        END IF;
        IF c.locked_until IS NOT NULL AND c.locked_until > now() THEN
            RETURN QUERY SELECT NULL::text,
                'Слишком много неверных кодов: вход для ученика закрыт на 5 минут.'::text;
            RETURN;
        END IF;
        IF coalesce(in_code, '') = '' THEN
            PERFORM kv_refuse('Введите код входа.');
        END IF;
        IF length(in_code) > 64 OR crypt(in_code, c.hash) <> c.hash THEN
            IF c.failures + 1 >= 5 THEN
                UPDATE pupil_codes SET failures = 0, locked_until = now() + INTERVAL '5 minutes'
                 WHERE pupil_id = p_id;
                RETURN QUERY SELECT NULL::text,
                    'Слишком много неверных кодов: вход для ученика закрыт на 5 минут.'::text;
            ELSE
                UPDATE pupil_codes SET failures = c.failures + 1 WHERE pupil_id = p_id;
                RETURN QUERY SELECT NULL::text, 'Неверный код входа.'::text;
            END IF;
            RETURN;
        END IF;
        UPDATE pupil_codes SET failures = 0, locked_until = NULL WHERE pupil_id = p_id;
    END IF;
    DELETE FROM sign_ins WHERE expires < now();
    raw := gen_random_bytes(32);
    INSERT INTO sign_ins (token_hash, pupil_id, with_code, host, account, client_address, expires)
    VALUES (digest(raw, 'sha256'), p_id, coded, coalesce(in_host, ''), coalesce(in_account, ''),
            coalesce(host(inet_client_addr()), ''), now() + INTERVAL '12 hours');
    RETURN QUERY SELECT encode(raw, 'hex'), NULL::text;
END
$$;

CREATE OR REPLACE FUNCTION kv_start(in_token TEXT, in_mode TEXT, in_sections TEXT[])
RETURNS TABLE (sitting_id TEXT, secret TEXT, total INTEGER, seconds_allowed INTEGER)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    who sign_ins;
    running server_sittings;
    v bank_versions;
    wanted INTEGER;
    pool INTEGER;
    new_id UUID := gen_random_uuid();
    raw BYTEA := gen_random_bytes(32);
BEGIN
    who := kv_signed_in(in_token);
    -- A start lost in a crash of the server is started again; closing a sitting left behind
    -- still waits for the disk (kv_close).
    PERFORM set_config('synchronous_commit', 'off', true);
    running := kv_running(who.pupil_id);
    -- A game has no clock to end it: one left behind ends, as it stands, when a new one begins.
    IF running.id IS NOT NULL AND running.mode = 'game' THEN
        PERFORM kv_close_and_tell(running.id);
    ELSIF running.id IS NOT NULL THEN
        PERFORM kv_refuse('У ученика уже идёт работа: её можно продолжить.');
    END IF;
    SELECT * INTO v FROM bank_versions ORDER BY id DESC LIMIT 1;
    IF NOT FOUND THEN
        PERFORM kv_refuse('Банк вопросов не опубликован на сервере журнала.');
    END IF;
    IF in_mode IS DISTINCT FROM v.mode THEN
        PERFORM kv_refuse('Этот режим работы не задан учителем.');
    END IF;
    IF in_sections IS NULL OR cardinality(in_sections) = 0 OR cardinality(in_sections) > 1000
       OR array_position(in_sections, NULL) IS NOT NULL
       OR (SELECT count(DISTINCT x) FROM unnest(in_sections) x) <> cardinality(in_sections) THEN
        PERFORM kv_refuse('Разделы работы указаны неверно.');
    END IF;
    IF v.mode = 'game' AND cardinality(in_sections) <> 1 THEN
        PERFORM kv_refuse('Игра идёт по одному разделу.');
    END IF;
    IF EXISTS (SELECT 1 FROM unnest(in_sections) x
                WHERE NOT EXISTS (SELECT 1 FROM bank_sections b
                                   WHERE b.version = v.id AND b.id = x
                                     AND (v.mode = 'game' OR b.ticked))) THEN
        PERFORM kv_refuse('Такого раздела нет среди выбранных учителем.');
    END IF;
    SELECT count(*) INTO pool FROM bank_questions
     WHERE version = v.id AND section_id = ANY (in_sections);
    wanted := least(pool, CASE WHEN v.mode = 'game' THEN 15 ELSE v.question_count END);
    IF wanted = 0 THEN
        PERFORM kv_refuse('В выбранных разделах нет вопросов.');
    END IF;
    INSERT INTO server_sittings (id, version, pupil_id, secret_hash, mode, with_code, host,
                                 account, client_address, started, deadline, section_ids)
    VALUES (new_id, v.id, who.pupil_id, digest(raw, 'sha256'), v.mode, who.with_code, who.host,
            who.account, coalesce(host(inet_client_addr()), ''), now(),
            CASE WHEN v.mode = 'game' THEN NULL
                 ELSE now() + make_interval(secs => v.time_seconds) END,
            in_sections);
    -- Questions in a random order without repeats; each one's answers in an order of its own.
    INSERT INTO server_questions (sitting_id, position, question, answers, right_index)
    SELECT new_id, d.n, d.question,
           ARRAY[d.src[d.p[1]], d.src[d.p[2]], d.src[d.p[3]], d.src[d.p[4]]],
           array_position(d.p, 1) - 1
      FROM (SELECT row_number() OVER (ORDER BY r.draw) AS n, r.question,
                   ARRAY[r.right_answer, r.wrong1, r.wrong2, r.wrong3] AS src,
                   (SELECT array_agg(k ORDER BY random()) FROM generate_series(1, 4) k
                     WHERE r.draw IS NOT NULL) AS p
              FROM (SELECT q.*, random() AS draw FROM bank_questions q
                     WHERE q.version = v.id AND q.section_id = ANY (in_sections)
                     ORDER BY draw LIMIT wanted) r) d;
    PERFORM pg_notify('kv_live', new_id::text);
    RETURN QUERY SELECT new_id::text, encode(raw, 'hex'), wanted,
                        CASE WHEN v.mode = 'game' THEN NULL ELSE v.time_seconds END;
END
$$;

-- The next question not answered: its number (from 1), its text and answers, never which one
-- is right. No row number once the sitting has nothing more to ask.
CREATE OR REPLACE FUNCTION kv_next(in_id TEXT, in_secret TEXT)
RETURNS TABLE (number INTEGER, total INTEGER, question TEXT, answer1 TEXT, answer2 TEXT,
               answer3 TEXT, answer4 TEXT, seconds_left INTEGER, finished BOOLEAN)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    s server_sittings;
    q server_questions;
    n INTEGER;
    lost BOOLEAN;
    left_now INTEGER;
BEGIN
    s := kv_sitting(in_id, in_secret);
    -- Positions run from 1 without gaps: the last one is the count, read from the index's end.
    SELECT coalesce(max(position), 0) INTO n FROM server_questions WHERE sitting_id = s.id;
    left_now := CASE WHEN s.deadline IS NULL THEN NULL
                     ELSE greatest(0, ceil(extract(epoch FROM s.deadline - now())))::int END;
    -- Only a game is lost by a wrong answer: a control work's next step reads no more rows.
    -- (A condition with a query in it is a statement of its own however it ends: hence the IF.)
    lost := false;
    IF s.mode = 'game' THEN
        lost := EXISTS (SELECT 1 FROM server_questions x WHERE x.sitting_id = s.id
                          AND x.chosen IS NOT NULL
                          AND x.answers[x.chosen + 1] <> x.answers[x.right_index + 1]);
    END IF;
    SELECT * INTO q FROM server_questions x WHERE x.sitting_id = s.id AND x.chosen IS NULL
     ORDER BY x.position LIMIT 1;
    IF s.finished IS NOT NULL OR NOT FOUND OR lost
       OR (s.deadline IS NOT NULL AND now() >= s.deadline) THEN
        RETURN QUERY SELECT NULL::int, n, NULL::text, NULL::text, NULL::text, NULL::text,
                            NULL::text, left_now,
                            s.finished IS NOT NULL;
        RETURN;
    END IF;
    -- As an answer's: a crash may lose when the question was first shown, and it is shown anew.
    PERFORM set_config('synchronous_commit', 'off', true);
    UPDATE server_questions SET shown = coalesce(shown, now())
     WHERE sitting_id = s.id AND position = q.position;
    PERFORM pg_notify('kv_live', s.id::text);
    -- The row from the variables, not from a query: one statement fewer at every step.
    number := q.position;
    total := n;
    question := q.question;
    answer1 := q.answers[1];
    answer2 := q.answers[2];
    answer3 := q.answers[3];
    answer4 := q.answers[4];
    seconds_left := left_now;
    finished := false;
    RETURN NEXT;
END
$$;

-- An answer at the server's time. The same answer again is the same answer; the game hears
-- whether it was right, the control work nothing.
CREATE OR REPLACE FUNCTION kv_answer(in_id TEXT, in_secret TEXT, in_number INTEGER,
                                     in_choice INTEGER)
RETURNS TABLE (recorded TEXT, correct BOOLEAN, time_up BOOLEAN)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    s server_sittings;
    q server_questions;
BEGIN
    IF in_number IS NULL OR in_choice IS NULL OR in_choice NOT BETWEEN 0 AND 3 THEN
        PERFORM kv_refuse('Ответ указан неверно.');
    END IF;
    s := kv_sitting(in_id, in_secret);
    IF s.finished IS NULL THEN
        -- An answer's commit does not wait for the disk: a crash of the server may lose the last
        -- answers of a running sitting (their questions are asked again), never a finished one.
        -- A sitting the clock closed in this step is written to the journal waiting, as finish.
        PERFORM set_config('synchronous_commit', 'off', true);
    END IF;
    SELECT * INTO q FROM server_questions x WHERE x.sitting_id = s.id AND x.position = in_number;
    IF FOUND AND q.chosen IS NOT NULL THEN
        IF q.chosen <> in_choice THEN
            IF s.finished IS NOT NULL THEN
                RETURN QUERY SELECT NULL::text, NULL::boolean, s.timed_out;
                RETURN;
            END IF;
            PERFORM kv_refuse('На этот вопрос уже дан другой ответ.');
        END IF;
        RETURN QUERY SELECT kv_utc(q.answered),
            CASE WHEN s.mode = 'game' THEN q.answers[q.chosen + 1] = q.answers[q.right_index + 1] END,
            false;
        RETURN;
    END IF;
    IF s.finished IS NOT NULL THEN
        -- Closed by the clock in this very step, or before: the answer came too late.
        IF s.timed_out OR s.deadline IS NOT NULL AND now() > s.deadline + kv_grace() THEN
            RETURN QUERY SELECT NULL::text, NULL::boolean, true;
            RETURN;
        END IF;
        PERFORM kv_refuse('Работа уже завершена.');
    END IF;
    -- kv_next shows only the first question not answered, and no answer is taken back: a question
    -- shown has every earlier one answered.
    IF NOT FOUND OR q.shown IS NULL THEN
        PERFORM kv_refuse('Этот вопрос ещё не задан.');
    END IF;
    IF s.mode = 'game' THEN
        IF EXISTS (SELECT 1 FROM server_questions x WHERE x.sitting_id = s.id
                      AND x.chosen IS NOT NULL
                      AND x.answers[x.chosen + 1] <> x.answers[x.right_index + 1]) THEN
            PERFORM kv_refuse('Игра уже окончена.');
        END IF;
    END IF;
    UPDATE server_questions SET chosen = in_choice, answered = now()
     WHERE sitting_id = s.id AND position = in_number;
    PERFORM pg_notify('kv_live', s.id::text);
    recorded := kv_utc(now());
    correct := CASE WHEN s.mode = 'game'
                    THEN q.answers[in_choice + 1] = q.answers[q.right_index + 1] END;
    time_up := false;
    RETURN NEXT;
END
$$;

-- An integrity note of the pupil's own running sitting, by its number (from 1): the same note
-- sent again is kept once. False when the sitting is over.
CREATE OR REPLACE FUNCTION kv_note(in_id TEXT, in_secret TEXT, in_number INTEGER,
                                   in_seconds DOUBLE PRECISION, in_note TEXT)
RETURNS BOOLEAN
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    s server_sittings;
BEGIN
    IF in_number IS NULL OR in_number NOT BETWEEN 1 AND 10000 OR in_seconds IS NULL
       OR in_seconds NOT BETWEEN 0 AND 86400 OR in_note IS NULL OR length(in_note) > 1000 THEN
        PERFORM kv_refuse('Заметка о работе указана неверно.');
    END IF;
    s := kv_sitting(in_id, in_secret);
    IF s.finished IS NOT NULL THEN
        RETURN false;
    END IF;
    INSERT INTO server_notes (sitting_id, position, at, seconds, note)
    VALUES (s.id, in_number - 1, now(), in_seconds, in_note) ON CONFLICT DO NOTHING;
    PERFORM pg_notify('kv_live', s.id::text);
    RETURN true;
END
$$;

-- Scores the sitting (once; again gives the same result). A control work may end before its
-- time only once every question has its answer.
CREATE OR REPLACE FUNCTION kv_finish(in_id TEXT, in_secret TEXT)
RETURNS TABLE (question_count INTEGER, right_count INTEGER, percent INTEGER, mark INTEGER,
               rungs INTEGER, timed_out BOOLEAN, review BOOLEAN)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    s server_sittings;
BEGIN
    s := kv_sitting(in_id, in_secret);
    IF s.finished IS NULL THEN
        IF s.mode = 'control' AND now() < s.deadline
           AND EXISTS (SELECT 1 FROM server_questions x
                        WHERE x.sitting_id = s.id AND x.chosen IS NULL) THEN
            PERFORM kv_refuse('Работа ещё не окончена: не на все вопросы дан ответ.');
        END IF;
        PERFORM kv_close(s.id);
    END IF;
    RETURN QUERY SELECT j.question_count, j.right_count, j.percent, j.mark, j.rungs,
                        j.timed_out <> 0, v.review
      FROM sittings j, bank_versions v WHERE j.id = s.id::text AND v.id = s.version;
END
$$;

-- The finished sitting's questions with their right answers, where the teacher allows it.
CREATE OR REPLACE FUNCTION kv_review(in_id TEXT, in_secret TEXT)
RETURNS TABLE (number INTEGER, question TEXT, right_answer TEXT, correct BOOLEAN,
               answered BOOLEAN)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    s server_sittings;
BEGIN
    -- Only the time of the call is written (unless the clock closes the sitting, kv_close).
    PERFORM set_config('synchronous_commit', 'off', true);
    s := kv_sitting(in_id, in_secret);
    IF s.finished IS NULL THEN
        RETURN;
    END IF;
    IF NOT (SELECT v.review FROM bank_versions v WHERE v.id = s.version) THEN
        PERFORM kv_refuse('Учитель не разрешил просмотр ответов.');
    END IF;
    RETURN QUERY
    SELECT x.position, x.question, x.answers[x.right_index + 1],
           x.chosen IS NOT NULL AND x.answers[x.chosen + 1] = x.answers[x.right_index + 1],
           x.chosen IS NOT NULL
      FROM server_questions x
     WHERE x.sitting_id = s.id AND (s.mode = 'control' OR x.shown IS NOT NULL)
     ORDER BY x.position;
END
$$;

-- The signed-in pupil's running sitting with a new secret (the old one no longer works); no
-- row when there is none.
CREATE OR REPLACE FUNCTION kv_resume(in_token TEXT)
RETURNS TABLE (sitting_id TEXT, secret TEXT, mode TEXT, total INTEGER, seconds_left INTEGER)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    who sign_ins;
    s server_sittings;
    raw BYTEA := gen_random_bytes(32);
BEGIN
    who := kv_signed_in(in_token);
    -- A resumption lost in a crash of the server is asked for again.
    PERFORM set_config('synchronous_commit', 'off', true);
    s := kv_running(who.pupil_id);
    IF s.id IS NULL THEN
        RETURN;
    END IF;
    UPDATE server_sittings SET secret_hash = digest(raw, 'sha256'), last_call = now()
     WHERE id = s.id;
    PERFORM pg_notify('kv_live', s.id::text);
    RETURN QUERY SELECT s.id::text, encode(raw, 'hex'), s.mode,
        (SELECT count(*)::int FROM server_questions x WHERE x.sitting_id = s.id),
        CASE WHEN s.deadline IS NULL THEN NULL
             ELSE greatest(0, ceil(extract(epoch FROM s.deadline - now())))::int END;
END
$$;

-- New codes for a class's pupils who have none (every pupil with renew): six random digits
-- each, kept only as a crypt() hash and returned this once. The teacher's role only.
CREATE OR REPLACE FUNCTION kv_new_codes(in_class TEXT, in_renew BOOLEAN)
RETURNS TABLE (pupil TEXT, code TEXT)
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    p RECORD;
    made TEXT;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM classes c WHERE c.name = in_class) THEN
        PERFORM kv_refuse('Такого класса нет в журнале.');
    END IF;
    FOR p IN SELECT q.id, q.name FROM pupils q JOIN classes c ON c.id = q.class_id
              WHERE c.name = in_class AND q.hidden = 0
                AND (in_renew OR NOT EXISTS (SELECT 1 FROM pupil_codes x WHERE x.pupil_id = q.id))
              ORDER BY q.name LOOP
        made := lpad((('x' || encode(gen_random_bytes(4), 'hex'))::bit(32)::bigint
                      % 1000000)::text, 6, '0');
        INSERT INTO pupil_codes (pupil_id, hash) VALUES (p.id, crypt(made, gen_salt('bf')))
        ON CONFLICT (pupil_id) DO UPDATE SET hash = excluded.hash, failures = 0,
                                             locked_until = NULL;
        pupil := p.name;
        code := made;
        RETURN NEXT;
    END LOOP;
END
$$;

REVOKE ALL ON FUNCTION kv_refuse(TEXT), kv_utc(TIMESTAMPTZ), kv_grace(), kv_hex_secret(TEXT, TEXT),
    kv_signed_in(TEXT), kv_close(UUID), kv_close_and_tell(UUID), kv_sitting(TEXT, TEXT),
    kv_running(BIGINT),
    kv_classes(), kv_outline(), kv_outline_sections(),
    kv_sign_in(TEXT, TEXT, TEXT, TEXT, TEXT), kv_start(TEXT, TEXT, TEXT[]),
    kv_next(TEXT, TEXT), kv_answer(TEXT, TEXT, INTEGER, INTEGER),
    kv_note(TEXT, TEXT, INTEGER, DOUBLE PRECISION, TEXT), kv_finish(TEXT, TEXT),
    kv_review(TEXT, TEXT), kv_resume(TEXT), kv_new_codes(TEXT, BOOLEAN) FROM PUBLIC;

-- name: serversitting.pupil_functions [postgresql]
-- What the pupils' role may call when the server runs the sittings: nothing else.
SELECT * FROM (VALUES ('kv_classes()'), ('kv_outline()'), ('kv_outline_sections()'),
    ('kv_sign_in(TEXT, TEXT, TEXT, TEXT, TEXT)'), ('kv_start(TEXT, TEXT, TEXT[])'),
    ('kv_next(TEXT, TEXT)'), ('kv_answer(TEXT, TEXT, INTEGER, INTEGER)'),
    ('kv_note(TEXT, TEXT, INTEGER, DOUBLE PRECISION, TEXT)'), ('kv_finish(TEXT, TEXT)'),
    ('kv_review(TEXT, TEXT)'), ('kv_resume(TEXT)'), ('kv_status(TEXT, TEXT)')) AS f (signature)

-- name: serversitting.grant [postgresql]
-- {function} is one of serversitting.pupil_functions', {role} a quoted name.
GRANT EXECUTE ON FUNCTION {function} TO {role}

-- name: serversitting.revoke_tables [postgresql]
-- Under sittings=server the pupils' role keeps no right on any table.
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM {role}

-- The calls of the pupil's program, each with its values as parameters.

-- name: call.ping [postgresql]
SELECT 1

-- name: call.classes [postgresql]
SELECT class_name, pupil, with_code FROM kv_classes()

-- name: call.outline [postgresql]
SELECT version, mode, question_count, time_text, time_seconds, review, marks, grades
FROM kv_outline()

-- name: call.outline_sections [postgresql]
SELECT id, parent, name, ticked, marks FROM kv_outline_sections()

-- name: call.sign_in [postgresql]
SELECT token, refusal FROM kv_sign_in($1, $2, $3, $4, $5)

-- name: call.start [postgresql]
SELECT sitting_id, secret, total, seconds_allowed FROM kv_start($1, $2, $3)

-- name: call.next [postgresql]
SELECT number, total, question, answer1, answer2, answer3, answer4, seconds_left, finished
FROM kv_next($1, $2)

-- name: call.answer [postgresql]
SELECT recorded, correct, time_up FROM kv_answer($1, $2, $3, $4)

-- name: call.note [postgresql]
SELECT kv_note($1, $2, $3, $4, $5)

-- name: call.finish [postgresql]
SELECT question_count, right_count, percent, mark, rungs, timed_out, review
FROM kv_finish($1, $2)

-- name: call.review [postgresql]
SELECT number, question, right_answer, correct, answered FROM kv_review($1, $2)

-- name: call.resume [postgresql]
SELECT sitting_id, secret, mode, total, seconds_left FROM kv_resume($1)

-- The teacher's publishing of the bank: a version, its sections (each column one array), then
-- its questions by COPY.

-- name: publish.version [postgresql]
INSERT INTO bank_versions (mode, question_count, time_text, time_seconds, review, marks, grades)
VALUES ($1, $2, $3, $4, $5, $6::int[], $7::int[]) RETURNING id

-- name: publish.sections [postgresql]
INSERT INTO bank_sections (version, position, id, parent, name, ticked, marks)
SELECT $1, s.position - 1, s.id, nullif(s.parent, ''), s.name, s.ticked, s.marks
FROM unnest($2::text[], $3::text[], $4::text[], $5::boolean[], $6::text[])
     WITH ORDINALITY AS s (id, parent, name, ticked, marks, position)

-- name: publish.questions [postgresql]
COPY bank_questions (version, section_id, position, question, right_answer, wrong1, wrong2,
                     wrong3) FROM STDIN

-- name: codes.make [postgresql]
SELECT pupil, code FROM kv_new_codes($1, $2)
