-- Classes and their pupils. A class or a pupil whose sittings are in the journal is hidden
-- rather than deleted, so that the sittings keep their names.

-- name: classes.all
SELECT c.name, c.hidden,
       (SELECT COUNT(*) FROM pupils p WHERE p.class_id = c.id AND p.hidden = 0)
FROM classes c ORDER BY c.name

-- name: classes.shown
SELECT c.name, c.hidden,
       (SELECT COUNT(*) FROM pupils p WHERE p.class_id = c.id AND p.hidden = 0)
FROM classes c WHERE c.hidden = 0 ORDER BY c.name

-- name: class.id
SELECT id FROM classes WHERE name = $1

-- name: class.hidden
SELECT hidden FROM classes WHERE name = $1

-- name: class.insert
INSERT INTO classes (name) VALUES ($1)

-- name: class.show
UPDATE classes SET hidden = 0 WHERE id = $1

-- name: class.rename
-- The sittings keep the names they were written with: a renamed class renames them.
UPDATE classes SET name = $2 WHERE id = $1;
UPDATE sittings SET class_name = $2 WHERE class_name = $3;

-- name: class.remove_pupils
-- Pupils without sittings go; the others are hidden.
DELETE FROM pupils WHERE class_id = $1
    AND NOT EXISTS (SELECT 1 FROM sittings s WHERE s.class_name = $2 AND s.pupil = pupils.name);
UPDATE pupils SET hidden = 1 WHERE class_id = $1;

-- name: class.in_use
SELECT EXISTS (SELECT 1 FROM pupils WHERE class_id = $1)
    OR EXISTS (SELECT 1 FROM sittings WHERE class_name = $2)

-- name: class.hide
UPDATE classes SET hidden = 1 WHERE id = $1

-- name: class.delete
DELETE FROM classes WHERE id = $1

-- name: pupils.all
-- With each pupil's sittings: the teacher's view.
SELECT p.name, p.hidden,
       (SELECT COUNT(*) FROM sittings s WHERE s.class_name = c.name AND s.pupil = p.name)
FROM pupils p JOIN classes c ON c.id = p.class_id
WHERE c.name = $1 ORDER BY p.name

-- name: pupils.shown
SELECT p.name FROM pupils p JOIN classes c ON c.id = p.class_id
WHERE c.name = $1 AND p.hidden = 0 ORDER BY p.name

-- name: pupil.hidden
SELECT hidden FROM pupils WHERE class_id = $1 AND name = $2

-- name: pupil.insert
INSERT INTO pupils (class_id, name) VALUES ($1, $2)

-- name: pupil.show
UPDATE pupils SET hidden = 0 WHERE class_id = $1 AND name = $2

-- name: pupil.rename
UPDATE pupils SET name = $3 WHERE class_id = $1 AND name = $2

-- name: pupil.rename_sittings
UPDATE sittings SET pupil = $3 WHERE class_name = $1 AND pupil = $2

-- name: pupil.has_sittings
SELECT 1 FROM sittings WHERE class_name = $1 AND pupil = $2 LIMIT 1

-- name: pupil.hide
UPDATE pupils SET hidden = 1 WHERE class_id = $1 AND name = $2

-- name: pupil.delete
DELETE FROM pupils WHERE class_id = $1 AND name = $2
