<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>FolderDrop</name>
    <message>
        <source>複数の項目がドロップされました。フォルダーかディスク イメージを 1 つだけドロップしてください。</source>
        <translation>Several items were dropped. Drop one folder or disc image only.</translation>
    </message>
    <message>
        <source>ドロップされた項目はこのコンピューター上のフォルダーではありません。</source>
        <translation>The dropped item is not a folder on this computer.</translation>
    </message>
    <message>
        <source>ドロップされた「%1」が見つかりません。</source>
        <translation>The dropped “%1” cannot be found.</translation>
    </message>
    <message>
        <source>ドロップされた「%1」はフォルダーでもディスク イメージでもありません。</source>
        <translation>The dropped “%1” is neither a folder nor a disc image.</translation>
    </message>
    <message>
        <source>ドロップされた「%1」はフォルダーでもディスク イメージでもありません: %2</source>
        <translation>The dropped “%1” is neither a folder nor a disc image: %2</translation>
    </message>
    <message>
        <source>ドロップされた「%1」はフォルダー ツリーで選択できません。</source>
        <translation>The dropped “%1” cannot be selected in the folder tree.</translation>
    </message>
</context>
<context>
    <name>PictureView</name>
    <message>
        <source>画像</source>
        <translation>Picture</translation>
    </message>
</context>
<context>
    <name>SystemReason</name>
    <message>
        <source>ファイルまたはフォルダーが見つかりません。</source>
        <translation>The file or folder does not exist.</translation>
    </message>
    <message>
        <source>アクセスが拒否されました。</source>
        <translation>Access is denied.</translation>
    </message>
    <message>
        <source>読み取り専用のディスクには書き込めません。</source>
        <translation>The disk is read-only.</translation>
    </message>
    <message>
        <source>ディスクの空き容量が足りません。</source>
        <translation>There is not enough space on the disk.</translation>
    </message>
    <message>
        <source>ファイルではなくフォルダーです。</source>
        <translation>It is a folder, not a file.</translation>
    </message>
    <message>
        <source>パスの途中にフォルダーでないものがあります。</source>
        <translation>A part of the path is not a folder.</translation>
    </message>
    <message>
        <source>ファイル名またはパスが長すぎます。</source>
        <translation>The file name or path is too long.</translation>
    </message>
    <message>
        <source>ディスクの読み書き中にエラーが発生しました。</source>
        <translation>The disk could not be read or written (input/output error).</translation>
    </message>
</context>
<context>
    <name>TCustomListView</name>
    <message>
        <source>昇順に並んでいます</source>
        <translation>Sorted in ascending order</translation>
    </message>
    <message>
        <source>降順に並んでいます</source>
        <translation>Sorted in descending order</translation>
    </message>
</context>
<context>
    <name>TFileView</name>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>ｻｲｽﾞ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙの種類</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation>Modified</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>画像コンバータ（KVX拡張子用）</source>
        <translation>Image Converter (for KVX files)</translation>
    </message>
    <message>
        <source>ファイルを開けません。</source>
        <translation>The file cannot be opened.</translation>
    </message>
    <message>
        <source>ファイルを作成できません。</source>
        <translation>The file cannot be created.</translation>
    </message>
    <message>
        <source>ファイルを読み込めません。</source>
        <translation>The file cannot be read.</translation>
    </message>
    <message>
        <source>ファイルに書き込めません。</source>
        <translation>The file cannot be written.</translation>
    </message>
    <message>
        <source>ファイルが短すぎます。画像のヘッダーがありません。</source>
        <translation>The file is too short to hold a picture&apos;s headers.</translation>
    </message>
    <message>
        <source>ビットマップ画像として正しくありません。</source>
        <translation>The file is not a valid bitmap picture.</translation>
    </message>
    <message>
        <source>決定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>戻る</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>ﾌｫﾙﾀﾞ作成</source>
        <translation>New folder</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ：</source>
        <translation>Source folder:</translation>
    </message>
    <message>
        <source>画像保存ﾌｫﾙﾀﾞｰ：</source>
        <translation>Save pictures in:</translation>
    </message>
    <message>
        <source>画像をコンバートする</source>
        <translation>Convert images</translation>
    </message>
    <message>
        <source>音声をコンバートする</source>
        <translation>Convert sound</translation>
    </message>
    <message>
        <source>コンバートを開始します。</source>
        <translation>The conversion will start.</translation>
    </message>
    <message>
        <source>よろしいですか？</source>
        <translation>Is that all right?</translation>
    </message>
    <message>
        <source>開始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>ファイル検索中...</source>
        <translation>Searching for files...</translation>
    </message>
    <message>
        <source>しばらくお待ちください</source>
        <translation>Please wait a moment</translation>
    </message>
    <message>
        <source>BMPﾌｧｲﾙ:%1個(%2) WAVﾌｧｲﾙ:%3個(%4)</source>
        <translation>BMP files: %1 (%2) WAV files: %3 (%4)</translation>
    </message>
    <message>
        <source>ゲームＣＤのルートフォルダー、または</source>
        <translation>Choose the root folder of the game CD, or</translation>
    </message>
    <message>
        <source>インストールしたフォルダーを指定してください。</source>
        <translation>the folder the game was installed in.</translation>
    </message>
    <message>
        <source>データを保存するフォルダーを選択してください。</source>
        <translation>Choose the folder to save the data in.</translation>
    </message>
    <message>
        <source>フォルダーが選択されていません。
フォルダーを選択してから「決定」を押してください。</source>
        <translation>No folder is selected.
Select a folder, then press “OK”.</translation>
    </message>
    <message>
        <source>選択された「%1」はディスク上のフォルダーではないため、指定できません。
ディスク上のフォルダーを選択してください。</source>
        <translation>“%1” is not a folder on a disk and cannot be chosen.
Select a folder on a disk.</translation>
    </message>
    <message>
        <source>コンバートを終了しました。</source>
        <translation>The conversion has finished.</translation>
    </message>
    <message>
        <source>選択された「%1」は読み取り専用のディスク イメージの中にあるため、指定できません。
ディスク上のフォルダーを選択してください。</source>
        <translation>“%1” lies inside a disc image, which is read-only, and cannot be chosen.
Please choose a folder on a disk.</translation>
    </message>
    <message>
        <source>選択された「%1」はディスク イメージです。ディスク イメージは読み取り専用のため、保存先に指定できません。
ディスク上のフォルダーを選択してください。</source>
        <translation>“%1” is a disc image. A disc image is read-only, so it cannot be the folder to save in.
Choose a folder on a disk.</translation>
    </message>
    <message>
        <source>保存先のフォルダーに書き込めません。</source>
        <translation>The folder to save in cannot be written to.</translation>
    </message>
    <message>
        <source>書き込めるフォルダーを選択してください。</source>
        <translation>Choose a folder that can be written to.</translation>
    </message>
    <message>
        <source>KVXファイルが見つかりませんでした。</source>
        <translation>No KVX files were found.</translation>
    </message>
    <message>
        <source>「戻る」で別のフォルダーを選択できます。</source>
        <translation>Press Back to choose another folder.</translation>
    </message>
    <message>
        <source>読み込めなかったフォルダー：%1個</source>
        <translation>Folders that could not be read: %1</translation>
    </message>
    <message>
        <source>中止しています…</source>
        <translation>Stopping…</translation>
    </message>
    <message>
        <source>画像一覧...</source>
        <translation>Pictures...</translation>
    </message>
    <message>
        <source>起動時に指定された「%1」を開けません。</source>
        <translation>“%1” cannot be opened.</translation>
    </message>
    <message>
        <source>既定のフォルダーから始めます。</source>
        <translation>Starting at the default folder.</translation>
    </message>
    <message>
        <source>保存形式：</source>
        <translation>Save as:</translation>
    </message>
    <message>
        <source>保存形式</source>
        <translation>Save as</translation>
    </message>
</context>
<context>
    <name>TGalleryForm</name>
    <message>
        <source>画像一覧</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>絞り込み(&amp;F):</source>
        <translation>&amp;Filter:</translation>
    </message>
    <message>
        <source>名前またはフォルダー</source>
        <translation>Name or folder</translation>
    </message>
    <message>
        <source>名前またはフォルダーで絞り込み</source>
        <translation>Filter by name or folder</translation>
    </message>
    <message>
        <source>画像</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>すべて選択(&amp;A)</source>
        <translation>Select &amp;all</translation>
    </message>
    <message>
        <source>すべて解除(&amp;N)</source>
        <translation>Select &amp;none</translation>
    </message>
    <message>
        <source>選択を反転(&amp;I)</source>
        <translation>&amp;Invert</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1 / %2 枚を選択（%3）</source>
        <translation>%1 of %2 pictures checked (%3)</translation>
    </message>
    <message>
        <source>ファイルが短すぎます。画像のヘッダーがありません。</source>
        <translation>The file is too short to hold a picture&apos;s headers.</translation>
    </message>
    <message>
        <source>ビットマップ画像として正しくありません。</source>
        <translation>The file is not a valid bitmap picture.</translation>
    </message>
    <message>
        <source>ファイルを読み込めません。</source>
        <translation>The file cannot be read.</translation>
    </message>
    <message>
        <source>メモリが足りません。</source>
        <translation>There is not enough memory.</translation>
    </message>
</context>
<context>
    <name>TPictureViewer</name>
    <message>
        <source>ファイルが短すぎます。画像のヘッダーがありません。</source>
        <translation>The file is too short to hold a picture&apos;s headers.</translation>
    </message>
    <message>
        <source>ファイルを読み込めません。</source>
        <translation>The file cannot be read.</translation>
    </message>
    <message>
        <source>メモリが足りません。</source>
        <translation>There is not enough memory.</translation>
    </message>
    <message>
        <source>ビットマップ画像として正しくありません。</source>
        <translation>The file is not a valid bitmap picture.</translation>
    </message>
    <message>
        <source>全体表示</source>
        <translation>Fit</translation>
    </message>
    <message>
        <source>実際のサイズ</source>
        <translation>Actual size</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1 × %2 ピクセル、%3</source>
        <translation>%1 × %2 pixels, %3</translation>
    </message>
</context>
<context>
    <name>gui::Application</name>
    <message>
        <source>原因不明のエラーが発生しました。</source>
        <translation>An unknown error has occurred.</translation>
    </message>
</context>
<context>
    <name>shell</name>
    <message>
        <source>ja_JP</source>
        <comment>The locale whose names of file types the file list shows</comment>
        <translation>en_US</translation>
    </message>
    <message>
        <source>%1 ファイル</source>
        <translation>%1 file</translation>
    </message>
    <message>
        <source>リムーバブル ディスク</source>
        <translation>Removable Disk</translation>
    </message>
    <message>
        <source>光学ドライブ</source>
        <translation>Optical Drive</translation>
    </message>
    <message>
        <source>ネットワーク ドライブ</source>
        <translation>Network Drive</translation>
    </message>
    <message>
        <source>ローカル ディスク</source>
        <translation>Local Disk</translation>
    </message>
    <message>
        <source>ファイル</source>
        <translation>File</translation>
    </message>
    <message>
        <source>デスクトップ</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>コンピュータ</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>ホーム</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>システム フォルダ</source>
        <translation>System Folder</translation>
    </message>
    <message>
        <source>ディスク イメージ</source>
        <translation>Disc image</translation>
    </message>
</context>
</TS>
