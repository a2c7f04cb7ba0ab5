// Split view: the left half from the picture, the right half from the mask.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;

void main()
{
    if (v_texCoord.x < 0.5)
        gl_FragColor = texture2D(s_texture, v_texCoord);
    else
        gl_FragColor = texture2D(s_texMsk1, v_texCoord);
}
