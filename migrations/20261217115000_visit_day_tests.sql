-- The number of requests of each test per day of the requesting visits (the day as the visit day
-- totals take it), so that the requested tests of a long range add up days instead of reading
-- every request. The triggers keep it equal to the requests through every insert, delete and
-- change of a request, every change of a visit's datetime, and every deletion of a visit (its
-- requests are taken off before the deletion cascades to them).
CREATE TABLE visit_day_tests (
    day TEXT NOT NULL,
    test_id TEXT NOT NULL,
    requests INTEGER NOT NULL,
    PRIMARY KEY (day, test_id)
) WITHOUT ROWID;

INSERT INTO visit_day_tests (day, test_id, requests)
SELECT CASE WHEN typeof(v.datetime) = 'text' AND v.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
                THEN substr(v.datetime, 1, 10) ELSE '' END AS day, vt.test_id, COUNT(*)
FROM visits__tests AS vt JOIN visits AS v ON v.id = vt.visit_id GROUP BY 1, 2;

CREATE TRIGGER visits__tests_day_tests_insert AFTER INSERT ON visits__tests BEGIN
    INSERT INTO visit_day_tests (day, test_id, requests)
    SELECT CASE WHEN typeof(v.datetime) = 'text' AND v.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
                THEN substr(v.datetime, 1, 10) ELSE '' END, new.test_id, 1
    FROM visits AS v WHERE v.id = new.visit_id
    ON CONFLICT (day, test_id) DO UPDATE SET requests = requests + 1;
END;

-- When the visit itself is being deleted it is already gone here, and its requests were taken
-- off before.
CREATE TRIGGER visits__tests_day_tests_delete AFTER DELETE ON visits__tests BEGIN
    UPDATE visit_day_tests SET requests = requests - 1
    WHERE test_id = old.test_id AND day = (SELECT CASE WHEN typeof(v.datetime) = 'text' AND v.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
                THEN substr(v.datetime, 1, 10) ELSE '' END FROM visits AS v WHERE v.id = old.visit_id);
END;

CREATE TRIGGER visits__tests_day_tests_update AFTER UPDATE OF visit_id, test_id ON visits__tests BEGIN
    UPDATE visit_day_tests SET requests = requests - 1
    WHERE test_id = old.test_id AND day = (SELECT CASE WHEN typeof(v.datetime) = 'text' AND v.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
                THEN substr(v.datetime, 1, 10) ELSE '' END FROM visits AS v WHERE v.id = old.visit_id);
    INSERT INTO visit_day_tests (day, test_id, requests)
    SELECT CASE WHEN typeof(v.datetime) = 'text' AND v.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
                THEN substr(v.datetime, 1, 10) ELSE '' END, new.test_id, 1
    FROM visits AS v WHERE v.id = new.visit_id
    ON CONFLICT (day, test_id) DO UPDATE SET requests = requests + 1;
END;

CREATE TRIGGER visits_day_tests_delete BEFORE DELETE ON visits BEGIN
    UPDATE visit_day_tests SET requests = requests - (
        SELECT COUNT(*) FROM visits__tests AS vt WHERE vt.visit_id = old.id AND vt.test_id = visit_day_tests.test_id)
    WHERE day = CASE WHEN typeof(old.datetime) = 'text' AND old.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
                THEN substr(old.datetime, 1, 10) ELSE '' END
      AND test_id IN (SELECT vt.test_id FROM visits__tests AS vt WHERE vt.visit_id = old.id);
END;

CREATE TRIGGER visits_day_tests_move AFTER UPDATE OF datetime ON visits BEGIN
    UPDATE visit_day_tests SET requests = requests - (
        SELECT COUNT(*) FROM visits__tests AS vt WHERE vt.visit_id = new.id AND vt.test_id = visit_day_tests.test_id)
    WHERE day = CASE WHEN typeof(old.datetime) = 'text' AND old.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
                THEN substr(old.datetime, 1, 10) ELSE '' END
      AND test_id IN (SELECT vt.test_id FROM visits__tests AS vt WHERE vt.visit_id = new.id);
    INSERT INTO visit_day_tests (day, test_id, requests)
    SELECT CASE WHEN typeof(new.datetime) = 'text' AND new.datetime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'
                THEN substr(new.datetime, 1, 10) ELSE '' END, vt.test_id, COUNT(*)
    FROM visits__tests AS vt WHERE vt.visit_id = new.id GROUP BY vt.test_id
    ON CONFLICT (day, test_id) DO UPDATE SET requests = requests + excluded.requests;
END;
