import { Fragment } from 'preact';

/** A cadastral number that a narrow cell may wrap after a colon, and nowhere else. */
export function CadText({ cad }: { cad: string }) {
  const groups = String(cad).split(':');
  return (
    <>
      {groups.map((group, i) => (
        <Fragment key={i}>
          {i > 0 && (
            <>
              :<wbr />
            </>
          )}
          {group}
        </Fragment>
      ))}
    </>
  );
}
